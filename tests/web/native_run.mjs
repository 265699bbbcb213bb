// The native program's time on an input file, printed beside the page's own figures: the
// program named by QUADRATIC_NATIVE_PROGRAM (the Release build of frame/quadratic), standard
// input from the file, standard output to a file, started in a session of its own (so without a
// console); the wall time from its start to its exit, in ms.  Without the variable, nothing is
// measured (null).
import { spawn } from 'node:child_process';
import { open, rm } from 'node:fs/promises';

export const nativeProgram = process.env.QUADRATIC_NATIVE_PROGRAM || null;

export async function timeNative(inputFile, outputFile) {
  if (nativeProgram === null) return null;
  const input = await open(inputFile, 'r');
  const output = await open(outputFile, 'w');
  try {
    const started = performance.now();
    await new Promise((resolve, reject) => {
      const child = spawn(nativeProgram, [],
        { stdio: [input.fd, output.fd, 'ignore'], detached: true });
      child.on('error', reject);
      child.on('exit', resolve);
    });
    return performance.now() - started;
  } finally {
    await input.close();
    await output.close();
    await rm(outputFile, { force: true });
  }
}
