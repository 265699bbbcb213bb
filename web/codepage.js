// The console's code page, 437, as on a US Windows console: bytes to the characters the terminal
// shows, and typed characters to bytes (a character outside the code page becomes "?").
const CP437_HIGH = [
  'ÇüéâäàåçêëèïîìÄÅ', 'ÉæÆôöòûùÿÖÜ¢£¥₧ƒ', 'áíóúñÑªº¿⌐¬½¼¡«»', '░▒▓│┤╡╢╖╕╣║╗╝╜╛┐',
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧', '╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀', 'αßΓπΣσµτΦΘΩδ∞φε∩', '≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0',
].join('');
const CP437_INDEX = new Map([...CP437_HIGH].map((c, i) => [c, 0x80 + i]));
const CHARACTERS = Array.from({ length: 256 },
  (_, b) => (b < 0x80 ? String.fromCharCode(b) : CP437_HIGH[b - 0x80]));

export function characterOfByte(byte) {
  return CHARACTERS[byte];
}

// The text of bytes, one character each.
export function decode(bytes) {
  let text = '';
  // In pieces, so that a long run of ASCII costs one call per piece.
  for (let at = 0; at < bytes.length; at += 4096) {
    const piece = bytes.subarray(at, at + 4096);
    text += piece.every((b) => b < 0x80) ? String.fromCharCode(...piece)
      : Array.from(piece, (b) => CHARACTERS[b]).join('');
  }
  return text;
}

// The byte of one character.
export function byteOf(c) {
  const cp = c.codePointAt(0);
  return cp < 0x80 ? cp : CP437_INDEX.get(c) ?? 0x3F;
}

export function encode(text) {
  return Uint8Array.from(text, byteOf);
}
