// The kinds of notes line, shared by the blocks and the preview.

// What a trimmed notes line is, by the first rule that matches.
export type LineKind =
  | { kind: "toggleHeading"; level: 1 | 2 | 3; text: string }
  | { kind: "heading"; level: 1 | 2 | 3; text: string }
  | { kind: "divider" }
  | { kind: "todo"; checked: boolean; text: string }
  | { kind: "toggle"; text: string }
  | { kind: "quote"; text: string }
  | { kind: "bullet"; text: string }
  | { kind: "numbered"; marker: string; text: string }
  | { kind: "code"; code: string }
  | { kind: "paragraph"; text: string };

const toggleHeadings: [RegExp, 1 | 2 | 3][] = [
  [/^>\s+#\s+(.*)$/, 1],
  [/^>\s+##\s+(.*)$/, 2],
  [/^>\s+###\s+(.*)$/, 3],
];
const headings: [string, 1 | 2 | 3][] = [
  ["### ", 3],
  ["## ", 2],
  ["# ", 1],
];

export function classifyLine(line: string): LineKind {
  for (const [pattern, level] of toggleHeadings) {
    const m = pattern.exec(line);
    if (m) return { kind: "toggleHeading", level, text: m[1]! };
  }
  for (const [prefix, level] of headings) {
    if (line.startsWith(prefix)) return { kind: "heading", level, text: line.slice(prefix.length) };
  }
  if (line === "---" || line === "***" || line === "___") return { kind: "divider" };
  const todo = /^\[([xX ]?)\]\s*(.*)$/.exec(line);
  if (todo) return { kind: "todo", checked: todo[1] === "x" || todo[1] === "X", text: todo[2]! };
  if (line.startsWith("> ") && !/^>\s+#{1,3}\s/.test(line)) return { kind: "toggle", text: line.slice(2) };
  if (line.startsWith('" ') || line.startsWith("| ")) return { kind: "quote", text: line.slice(2) };
  if (line.startsWith("- ") || line.startsWith("* ") || line.startsWith("+ ")) {
    return { kind: "bullet", text: line.slice(2) };
  }
  const numbered = /^(\d+|[a-zA-Z]|[ivxIVX]+)\.\s+(.*)$/.exec(line);
  if (numbered) return { kind: "numbered", marker: numbered[1]!, text: numbered[2]! };
  if (line.startsWith("```")) return { kind: "code", code: line.replace(/^```\w*\s*/, "").replace(/```$/, "") };
  return { kind: "paragraph", text: line };
}
