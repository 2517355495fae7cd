// Turns the quick-add form into the Notion request body of a new page:
// schema entries into form questions, form values into property values, and
// notes into blocks. Pure functions only.

export type PropertyType =
  | "title"
  | "rich_text"
  | "number"
  | "select"
  | "multi_select"
  | "status"
  | "checkbox"
  | "date"
  | "url"
  | "email"
  | "phone_number"
  | "people"
  | "relation"
  | "unsupported";

const supportedTypes: readonly PropertyType[] = [
  "title",
  "rich_text",
  "number",
  "select",
  "multi_select",
  "checkbox",
  "date",
  "status",
  "url",
  "email",
  "phone_number",
  "people",
  "relation",
];

export interface NotionOption {
  id: string;
  name: string;
  color: string;
}

export interface SchemaProperty {
  id: string;
  name: string;
  displayName?: string;
  type: PropertyType;
  options?: NotionOption[];
  isRequired: boolean;
  relationDatabaseId?: string;
}

export interface PickerItem {
  id: string;
  name: string;
  avatar?: string | null;
}

export type FormValue = string | boolean | string[] | PickerItem[];
export type FormValues = Record<string, FormValue | undefined>;

// One entry of a database schema's `properties` object, as Notion sends it.
export interface SchemaEntry {
  type?: string;
  name?: string;
  select?: { options?: NotionOption[] };
  multi_select?: { options?: NotionOption[] };
  status?: { options?: NotionOption[] };
  relation?: { database_id?: string };
}

export function parseSchemaProperty(key: string, entry: SchemaEntry): SchemaProperty {
  const type: PropertyType = supportedTypes.includes(entry.type as PropertyType)
    ? (entry.type as PropertyType)
    : "unsupported";
  const property: SchemaProperty = {
    id: key,
    name: entry.name || key,
    type,
    isRequired: type === "title",
  };
  if (type === "select" || type === "multi_select" || type === "status") {
    const options = entry[type]?.options ?? [];
    property.options = options.map(({ id, name, color }) => ({ id, name, color }));
  }
  if (type === "relation" && entry.relation?.database_id !== undefined) {
    property.relationDatabaseId = entry.relation.database_id;
  }
  return property;
}

// ---- property values ----

export interface PlainTextItem {
  text: { content: string };
}

export type PropertyValue =
  | { title: PlainTextItem[] }
  | { rich_text: PlainTextItem[] }
  | { number: number }
  | { select: { name: string } }
  | { status: { name: string } }
  | { checkbox: boolean }
  | { multi_select: { name: string }[] }
  | { url: string }
  | { email: string }
  | { phone_number: string }
  | { date: { start: string } }
  | { people: { object: "user"; id: string }[] }
  | { relation: { id: string }[] };

export type NotionProperties = Record<string, PropertyValue>;

const numberPrefix = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/;

// The number at the start of a text, or null when there is none.
function leadingNumber(text: string): number | null {
  const match = numberPrefix.exec(text);
  if (!match) return null;
  const n = Number(match[0]);
  return Number.isFinite(n) ? n : null;
}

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

const plain = (content: string): PlainTextItem[] => splitText(content).map((piece) => ({ text: { content: piece } }));
const isFilledText = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";
const isNonEmptyList = (v: unknown): v is unknown[] => Array.isArray(v) && v.length > 0;

// A value's text; a list gives its texts joined by commas, as String() does,
// without converting objects that have no text form.
function textOf(v: FormValue): string {
  if (Array.isArray(v)) return v.map((x) => (typeof x === "string" ? x : "")).join(",");
  return typeof v === "object" ? "" : String(v);
}

function propertyValue(type: PropertyType, v: FormValue | undefined): PropertyValue | null {
  switch (type) {
    case "title":
      return { title: plain(v === undefined ? "" : textOf(v)) };
    case "rich_text":
      return v === undefined ? null : { rich_text: plain(textOf(v)) };
    case "number": {
      const n = v === undefined ? null : leadingNumber(textOf(v));
      return n === null ? null : { number: n };
    }
    case "select":
      return typeof v === "string" && v !== "" ? { select: { name: v } } : null;
    case "status":
      return typeof v === "string" && v !== "" ? { status: { name: v } } : null;
    case "checkbox":
      return { checkbox: Boolean(v) };
    case "multi_select":
      return isNonEmptyList(v) ? { multi_select: v.map((x) => ({ name: String(x) })) } : null;
    case "url":
      return isFilledText(v) ? { url: v } : null;
    case "email":
      return isFilledText(v) ? { email: v } : null;
    case "phone_number":
      return isFilledText(v) ? { phone_number: v } : null;
    case "date":
      return isFilledText(v) ? { date: { start: v } } : null;
    case "people":
      return isNonEmptyList(v)
        ? { people: (v as PickerItem[]).map((x) => ({ object: "user" as const, id: x.id })) }
        : null;
    case "relation":
      return isNonEmptyList(v) ? { relation: (v as PickerItem[]).map((x) => ({ id: x.id })) } : null;
    default:
      return isFilledText(v) ? { rich_text: plain(v) } : null;
  }
}

export function buildNotionProperties(values: FormValues, properties: SchemaProperty[]): NotionProperties {
  const result: NotionProperties = {};
  for (const p of properties) {
    const v = values[p.id] ?? undefined;
    const blank =
      v === undefined ||
      (typeof v === "string" &&
        v.trim() === "" &&
        p.type !== "title" &&
        p.type !== "rich_text" &&
        p.type !== "checkbox");
    if (blank && p.type === "checkbox") {
      result[p.name] = { checkbox: false };
      continue;
    }
    if (blank && !p.isRequired) continue;
    const value = propertyValue(p.type, v);
    if (value) result[p.name] = value;
  }
  return result;
}

// ---- notes to blocks ----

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

type Body = { rich_text: RichTextElement[] };

export type NotionBlock =
  | { object: "block"; type: "paragraph"; paragraph: Body }
  | { object: "block"; type: "heading_1"; heading_1: Body & { is_toggleable?: true } }
  | { object: "block"; type: "heading_2"; heading_2: Body & { is_toggleable?: true } }
  | { object: "block"; type: "heading_3"; heading_3: Body & { is_toggleable?: true } }
  | { object: "block"; type: "divider"; divider: Record<string, never> }
  | { object: "block"; type: "to_do"; to_do: Body & { checked: boolean } }
  | { object: "block"; type: "toggle"; toggle: Body }
  | { object: "block"; type: "quote"; quote: Body }
  | { object: "block"; type: "bulleted_list_item"; bulleted_list_item: Body }
  | { object: "block"; type: "numbered_list_item"; numbered_list_item: Body }
  | { object: "block"; type: "code"; code: Body & { language: "plain text" } };

export interface NewPagePayload {
  properties: NotionProperties;
  children: NotionBlock[] | null;
}

// Runs in this order at each position; inner parts are non-greedy, one line.
const inlinePattern = /\*\*\*([^\n]+?)\*\*\*|\*\*([^\n]+?)\*\*|__([^\n]+?)__|\*([^\n]+?)\*|_([^\n]+?)_|~~([^\n]+?)~~|~([^\n]+?)~|`([^\n]+?)`/g;

const inlineAnnotations: Annotations[] = [
  { bold: true, italic: true },
  { bold: true },
  { bold: true },
  { italic: true },
  { italic: true },
  { strikethrough: true },
  { strikethrough: true },
  { code: true },
];

const textElement = (content: string): RichTextElement => ({ type: "text", text: { content } });

export function parseInlineMarkdown(text: string): RichTextElement[] {
  const elements: RichTextElement[] = [];
  let last = 0;
  for (const match of text.matchAll(inlinePattern)) {
    const start = match.index;
    if (start > last) elements.push(textElement(text.slice(last, start)));
    const group = match.findIndex((g, i) => i > 0 && g !== undefined);
    elements.push({ ...textElement(match[group]!), annotations: { ...inlineAnnotations[group - 1] } });
    last = start + match[0].length;
  }
  if (last < text.length) elements.push(textElement(text.slice(last)));
  return elements.length > 0 ? elements : [textElement(text)];
}

// What a trimmed notes line is, by the first rule that matches.
type LineKind =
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

function classifyLine(line: string): LineKind {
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

// An element split into pieces that fit an item, each with its annotations.
function fitElement(element: RichTextElement): RichTextElement[] {
  const pieces = splitText(element.text.content);
  if (pieces.length === 1) return [element];
  return pieces.map((piece) => {
    const out = textElement(piece);
    if (element.annotations) out.annotations = { ...element.annotations };
    return out;
  });
}

const blockRichText = (text: string) => parseInlineMarkdown(text).flatMap(fitElement);

const headingType = { 1: "heading_1", 2: "heading_2", 3: "heading_3" } as const;

export function markdownLineToBlock(line: string): NotionBlock {
  const k = classifyLine(line.trim());
  switch (k.kind) {
    case "toggleHeading":
    case "heading": {
      const type = headingType[k.level];
      const body: Body & { is_toggleable?: true } = { rich_text: blockRichText(k.text) };
      if (k.kind === "toggleHeading") body.is_toggleable = true;
      return { object: "block", type, [type]: body } as NotionBlock;
    }
    case "divider":
      return { object: "block", type: "divider", divider: {} };
    case "todo":
      return { object: "block", type: "to_do", to_do: { rich_text: blockRichText(k.text), checked: k.checked } };
    case "toggle":
      return { object: "block", type: "toggle", toggle: { rich_text: blockRichText(k.text) } };
    case "quote":
      return { object: "block", type: "quote", quote: { rich_text: blockRichText(k.text) } };
    case "bullet":
      return {
        object: "block",
        type: "bulleted_list_item",
        bulleted_list_item: { rich_text: blockRichText(k.text) },
      };
    case "numbered":
      return {
        object: "block",
        type: "numbered_list_item",
        numbered_list_item: { rich_text: blockRichText(k.text) },
      };
    case "code":
      return { object: "block", type: "code", code: { rich_text: fitElement(textElement(k.code)), language: "plain text" } };
    case "paragraph":
      return { object: "block", type: "paragraph", paragraph: { rich_text: blockRichText(k.text) } };
  }
}

export function markdownToNotionBlocks(notes: string | null | undefined): NotionBlock[] | null {
  if (!notes || notes.trim() === "") return null;
  return notes
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map(markdownLineToBlock);
}

// A new page takes at most this many blocks with its creation request.
export const pageChildrenLimit = 100;

// Notes of more blocks than a new page takes; the prompt shows it in the
// page's language.
export class NotesLimitError extends Error {
  constructor(
    readonly lines: number,
    readonly limit: number,
  ) {
    super(`The notes have ${lines} lines, and Notion takes at most ${limit} with a new page. Join or shorten some lines and try again.`);
    this.name = "NotesLimitError";
  }
}

// The arguments of add_to_notion for a finished form; throws, with a text
// for the user, when the notes make more blocks than a new page takes.
export function buildPagePayload(values: FormValues, properties: SchemaProperty[], notes: string | null | undefined): NewPagePayload {
  const children = markdownToNotionBlocks(notes);
  if (children && children.length > pageChildrenLimit) {
    throw new NotesLimitError(children.length, pageChildrenLimit);
  }
  return { properties: buildNotionProperties(values, properties), children };
}

// ---- preview HTML of the notes editor ----

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

const inlineCodeStyle = "background:#f0f0f0;padding:1px 4px;border-radius:3px;font-size:0.9em";
const blockCodeStyle = "background:#f0f0f0;padding:2px 6px;border-radius:3px;font-size:0.9em";

const htmlReplacements: [RegExp, string][] = [
  [/\*\*\*(.+?)\*\*\*/g, "<strong><em>$1</em></strong>"],
  [/\*\*(.+?)\*\*/g, "<strong>$1</strong>"],
  [/__(.+?)__/g, "<strong>$1</strong>"],
  [/\*(.+?)\*/g, "<em>$1</em>"],
  [/_(.+?)_/g, "<em>$1</em>"],
  [/~~(.+?)~~/g, "<s>$1</s>"],
  [/~(.+?)~/g, "<s>$1</s>"],
  [/`(.+?)`/g, `<code style="${inlineCodeStyle}">$1</code>`],
];

export function renderInlineMarkdownHtml(text: string): string {
  return htmlReplacements.reduce((html, [pattern, replacement]) => html.replace(pattern, replacement), escapeHtml(text));
}

const toggleHeadingSize = { 1: "1.3em", 2: "1.15em", 3: "1.05em" } as const;

export function renderNotesLineHtml(line: string): string {
  const trimmed = line.trim();
  if (trimmed === "") return "";
  const k = classifyLine(trimmed);
  const inline = (text: string) => renderInlineMarkdownHtml(text);
  switch (k.kind) {
    case "toggleHeading":
      return `<strong style="font-size:${toggleHeadingSize[k.level]}">▶ ${inline(k.text)}</strong>`;
    case "heading":
      return `<strong style="font-size:${toggleHeadingSize[k.level]}">${inline(k.text)}</strong>`;
    case "divider":
      return '<hr style="border:none;border-top:1px solid #ccc;margin:4px 0" />';
    case "todo":
      return `<span>${k.checked ? "☑" : "☐"} ${inline(k.text)}</span>`;
    case "toggle":
      return `<span>▶ ${inline(k.text)}</span>`;
    case "quote":
      return `<span style="border-left:3px solid #ccc;padding-left:8px;color:#666;display:inline-block">${inline(k.text)}</span>`;
    case "bullet":
      return `<span>• ${inline(k.text)}</span>`;
    case "numbered":
      return `<span>${escapeHtml(k.marker)}. ${inline(k.text)}</span>`;
    case "code":
      return `<code style="${blockCodeStyle}">${escapeHtml(k.code)}</code>`;
    case "paragraph":
      return inline(k.text);
  }
}

// ---- chip colours ----

const hashColors = ["blue", "brown", "gray", "green", "orange", "pink", "purple", "red", "yellow"] as const;
export type ColorName = (typeof hashColors)[number] | "default";

export function colorForName(text: string): ColorName {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (h * 31 + text.charCodeAt(i)) | 0;
  return hashColors[Math.abs(h) % 9]!;
}

export function fallbackOptionColor(text: string): ColorName {
  // h is deliberately not reduced to 32 bits; it stays exact well past any
  // realistic option name.
  let h = 0;
  for (const ch of text) h = ch.charCodeAt(0) + ((h * 32) | 0) - h;
  const palette: readonly ColorName[] = [...hashColors, "default"];
  return palette[Math.abs(h) % 10]!;
}

const chipColors = new Map<string, { background: string; text: string }>([
  ["blue", { background: "#d3e5ef", text: "#0b6e99" }],
  ["brown", { background: "#e9e5e3", text: "#64473a" }],
  ["gray", { background: "#e8e8e8", text: "#5a5a5a" }],
  ["green", { background: "#dbeddb", text: "#0c7f59" }],
  ["orange", { background: "#fadec9", text: "#bc4503" }],
  ["pink", { background: "#f5e0e9", text: "#9d1f6a" }],
  ["purple", { background: "#e8deee", text: "#6938af" }],
  ["red", { background: "#ffe2dd", text: "#c44536" }],
  ["yellow", { background: "#fdecc8", text: "#9b6819" }],
  ["default", { background: "#e8e8e8", text: "#5a5a5a" }],
]);

const chip = (color: string) => chipColors.get(color) ?? chipColors.get("default")!;

export function optionBackgroundColor(color: string): string {
  return chip(color).background;
}

export function optionTextColor(color: string): string {
  return chip(color).text;
}
