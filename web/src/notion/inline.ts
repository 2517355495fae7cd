// The inline Markdown of the notes: which runs there are and what each
// formats. The blocks scan a line once and do not nest formats; the preview
// replaces one kind of run after the other, so its formats nest.

export interface Annotations {
  bold?: true;
  italic?: true;
  strikethrough?: true;
  code?: true;
}

export interface RichTextElement {
  type: "text";
  text: { content: string };
  annotations?: Annotations;
}

export interface InlineMark {
  // on both sides of the run
  delimiter: string;
  annotations: Annotations;
}

// In the order they are tried.
export const inlineMarks: readonly InlineMark[] = [
  { delimiter: "***", annotations: { bold: true, italic: true } },
  { delimiter: "**", annotations: { bold: true } },
  { delimiter: "__", annotations: { bold: true } },
  { delimiter: "*", annotations: { italic: true } },
  { delimiter: "_", annotations: { italic: true } },
  { delimiter: "~~", annotations: { strikethrough: true } },
  { delimiter: "~", annotations: { strikethrough: true } },
  { delimiter: "`", annotations: { code: true } },
];

const literal = (text: string) => text.replace(/[*_~`]/g, "\\$&");

// A run: the inner part non-greedy, at least one character, one line.
const runSource = ({ delimiter }: InlineMark) => `${literal(delimiter)}([^\\n]+?)${literal(delimiter)}`;

// Every run of one mark.
export const markPattern = (mark: InlineMark) => new RegExp(runSource(mark), "g");

// Any mark, the first that matches at each position.
const inlinePattern = new RegExp(inlineMarks.map(runSource).join("|"), "g");

export const textElement = (content: string): RichTextElement => ({ type: "text", text: { content } });

export function parseInlineMarkdown(text: string): RichTextElement[] {
  const elements: RichTextElement[] = [];
  let last = 0;
  for (const match of text.matchAll(inlinePattern)) {
    const start = match.index;
    if (start > last) elements.push(textElement(text.slice(last, start)));
    const group = match.findIndex((g, i) => i > 0 && g !== undefined);
    elements.push({ ...textElement(match[group]!), annotations: { ...inlineMarks[group - 1]!.annotations } });
    last = start + match[0].length;
  }
  if (last < text.length) elements.push(textElement(text.slice(last)));
  return elements.length > 0 ? elements : [textElement(text)];
}
