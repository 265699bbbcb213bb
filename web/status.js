// What an exit status means, in words: the key whose code it is, or how the run ended.
import { characterOfByte } from './codepage.js';

const STATUS_MEANINGS = {
  0xFFFFFFFF: 'no console',
  0xC000013A: 'interrupted by Ctrl+C or Ctrl+Break',
  0xC0000090: 'floating-point fault: invalid operation',
  0xC000008E: 'floating-point fault: zero divide',
  0xC0000091: 'floating-point fault: overflow',
  0xC0000005: 'the program stopped',
};
const CODE_NAMES = {
  0: 'an extended key (a function, cursor or editing key, or Alt with a key)', 3: 'Ctrl+C',
  8: 'Backspace', 9: 'Tab', 10: 'Ctrl+Enter', 13: 'Enter', 27: 'Esc', 28: 'Ctrl+\\', 29: 'Ctrl+]',
  30: 'Ctrl+6', 31: 'Ctrl+-', 32: 'the space bar', 127: 'Ctrl+Backspace',
};

export function statusMeaning(status) {
  if (status in STATUS_MEANINGS) return STATUS_MEANINGS[status];
  if (status > 0xFF) return 'an unknown status';
  if (status in CODE_NAMES) return CODE_NAMES[status];
  if (status < 0x20) return `Ctrl+${String.fromCharCode(0x40 + status)}`;
  return `the key ${characterOfByte(status)}`;
}

// The number as the Windows command shell's ERRORLEVEL shows it (the status read as a signed
// int) and in hex.
export const statusNumber = (status) => String(status | 0);
export const statusHex = (status) => `(0x${status.toString(16).toUpperCase().padStart(8, '0')})`;
