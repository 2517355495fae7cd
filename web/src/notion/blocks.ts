// Notes lines as Notion blocks.
import { parseInlineMarkdown, textElement, type RichTextElement } from "./inline";
import { classifyLine } from "./noteLines";
import { splitText } from "./richText";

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
