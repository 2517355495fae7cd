// Notion refuses a rich-text item of more than 2000 characters (UTF-16 code
// units), so longer text goes out as consecutive items.
export const richTextItemLimit = 2000;

const isHighSurrogate = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLowSurrogate = (c: number) => c >= 0xdc00 && c <= 0xdfff;

// Pieces of at most `limit` code units, never cutting a surrogate pair.
export function splitText(text: string, limit = richTextItemLimit): string[] {
  if (text.length <= limit) return [text];
  const pieces: string[] = [];
  let start = 0;
  while (start < text.length) {
    let end = Math.min(start + limit, text.length);
    if (end < text.length && isHighSurrogate(text.charCodeAt(end - 1)) && isLowSurrogate(text.charCodeAt(end))) end--;
    pieces.push(text.slice(start, end));
    start = end;
  }
  return pieces;
}
