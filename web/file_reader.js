// A file reader's thread: the page's readers read the chunks of a chosen or dropped file here, so
// that the browser's reading of it goes on while the program runs on the page's thread.  The
// reads are synchronous (this thread has nothing else to do): an asynchronous read in a worker
// still waits for turns of the page's thread in some browsers, a synchronous one does not.
// Messages from the page: { file } is the file to read from now on; { id, start, end } asks for
// its bytes from start to end, answered with { id, buffer } (the buffer handed over, not copied)
// or { id, error } (the message of a failed read).
import { messageOf } from './file_chunks.js';

let file = null;
const reader = typeof FileReaderSync === 'function' ? new FileReaderSync() : null;

self.onmessage = async ({ data }) => {
  if (data.file !== undefined) {
    file = data.file;
    return;
  }
  const { id, start, end } = data;
  try {
    const slice = file.slice(start, end);
    const buffer = reader !== null ? reader.readAsArrayBuffer(slice) : await slice.arrayBuffer();
    self.postMessage({ id, buffer }, [buffer]);
  } catch (e) {
    self.postMessage({ id, error: messageOf(e) });
  }
};
