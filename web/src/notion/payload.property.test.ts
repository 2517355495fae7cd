// Properties of the payload builder and the notes parser over arbitrary
// input: nothing throws, the preview escapes every tag the user typed, and
// every rich-text item stays within what Notion takes.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { markdownToNotionBlocks, type NotionBlock } from "./blocks";
import { parseInlineMarkdown, type RichTextElement } from "./inline";
import { buildPagePayload } from "./payload";
import { renderInlineMarkdownHtml, renderNotesLineHtml } from "./preview";
import { buildNotionProperties, type FormValue } from "./properties";
import type { PropertyType, SchemaProperty } from "./schema";

// Notion refuses a rich-text item longer than this, in UTF-16 code units.
const itemLimit = 2000;

// Text rich in what the parser looks at, with HTML, quotes, astral
// characters and a lone surrogate among it.
const notesUnit = fc.oneof(
  { weight: 3, arbitrary: fc.constantFrom("*", "**", "***", "_", "__", "~", "~~", "`", "```", "#", "> ", "- ", "[x] ", "1. ", "---") },
  { weight: 2, arbitrary: fc.constantFrom("<", ">", "&", '"', "'", "<script>", "</strong>", "<img src=x onerror=alert(1)>", "&lt;") },
  { weight: 2, arbitrary: fc.constantFrom(" ", "\n", "\t", "\u00a0", "\r") },
  { weight: 1, arbitrary: fc.constantFrom("😀", "\ud800", "\udc00", "é", "\u0000") },
  { weight: 4, arbitrary: fc.string({ unit: "grapheme", minLength: 1, maxLength: 4 }) },
);
const notesText = fc.string({ unit: notesUnit, maxLength: 60 });
const anyText = fc.oneof(notesText, fc.string({ unit: "binary" }));
// Some lines well past one item; repetition keeps generation cheap.
const longText = fc
  .tuple(fc.string({ unit: notesUnit, minLength: 1, maxLength: 8 }), fc.integer({ min: 100, max: 1500 }))
  .map(([piece, times]) => piece.repeat(times).slice(0, 6000));

const annotationKeys = new Set(["bold", "italic", "strikethrough", "code"]);

function richTextOf(block: NotionBlock): RichTextElement[] {
  const body = (block as unknown as Record<string, { rich_text?: RichTextElement[] }>)[block.type];
  return body?.rich_text ?? [];
}

// The items keep the limit and never cut a surrogate pair in two.
function expectWithinLimits(items: { text: { content: string } }[]) {
  items.forEach((item, i) => {
    expect(item.text.content.length).toBeLessThanOrEqual(itemLimit);
    const next = items[i + 1];
    const last = item.text.content.charCodeAt(item.text.content.length - 1);
    if (next && last >= 0xd800 && last <= 0xdbff) {
      const first = next.text.content.charCodeAt(0);
      expect(first >= 0xdc00 && first <= 0xdfff).toBe(false);
    }
  });
}

function isSubsequence(parts: string[], whole: string): boolean {
  let at = 0;
  for (const part of parts) {
    const found = whole.indexOf(part, at);
    if (found < 0) return false;
    at = found + part.length;
  }
  return true;
}

describe("inline Markdown on arbitrary text", () => {
  it("never throws, and keeps the typed text in order with known styles only", () => {
    fc.assert(
      fc.property(anyText, (text) => {
        const elements = parseInlineMarkdown(text);
        expect(elements.length).toBeGreaterThan(0);
        for (const e of elements) {
          expect(e.type).toBe("text");
          for (const key of Object.keys(e.annotations ?? {})) expect(annotationKeys.has(key)).toBe(true);
        }
        expect(isSubsequence(
          elements.map((e) => e.text.content),
          text,
        )).toBe(true);
      }),
      { numRuns: 500 },
    );
  });
});

describe("notes to blocks on arbitrary text", () => {
  it("never throws and makes one plain JSON block per non-blank line", () => {
    fc.assert(
      fc.property(fc.array(anyText, { maxLength: 8 }).map((lines) => lines.join("\n")), (notes) => {
        const blocks = markdownToNotionBlocks(notes);
        if (notes.trim() === "") {
          expect(blocks).toBeNull();
          return;
        }
        expect(blocks).toHaveLength(notes.split("\n").filter((l) => l.trim() !== "").length);
        for (const b of blocks!) {
          expect(b.object).toBe("block");
          expect(Object.keys(b)).toContain(b.type);
          expect(JSON.parse(JSON.stringify(b))).toEqual(b);
        }
      }),
      { numRuns: 500 },
    );
  });

  it("keeps every rich-text item within Notion's limit, however long the line", () => {
    fc.assert(
      fc.property(longText, fc.constantFrom("", "# ", "> ", "- ", "[ ] ", "```", "**"), (text, prefix) => {
        const blocks = markdownToNotionBlocks(prefix + text) ?? [];
        for (const b of blocks) expectWithinLimits(richTextOf(b));
      }),
      { numRuns: 60 },
    );
  });
});

describe("the page payload", () => {
  const title: SchemaProperty = { id: "t", name: "Name", type: "title", isRequired: true };

  it("takes at most 100 blocks of notes and refuses more with a text for the user", () => {
    fc.assert(
      fc.property(fc.array(fc.oneof(notesText, fc.constant("")), { maxLength: 130 }), (lines) => {
        const notes = lines.join("\n");
        const count = notes.split("\n").filter((l) => l.trim() !== "").length;
        if (count > 100) {
          expect(() => buildPagePayload({ t: "x" }, [title], notes)).toThrow(/at most 100/);
          return;
        }
        const payload = buildPagePayload({ t: "x" }, [title], notes);
        expect(payload.children?.length ?? 0).toBe(count);
        for (const b of payload.children ?? []) expectWithinLimits(richTextOf(b));
      }),
      { numRuns: 200 },
    );
  });
});

describe("the notes preview on arbitrary text", () => {
  // The only markup the preview makes itself.
  const ownTags = /<\/?(strong|em|s|code|span)( style="[^"<>]*")?>|<hr style="[^"<>]*" \/>/g;

  it("escapes every tag, quote and angle bracket the user typed", () => {
    fc.assert(
      fc.property(anyText, (line) => {
        for (const html of [renderNotesLineHtml(line), renderInlineMarkdownHtml(line)]) {
          expect(html.replace(ownTags, "")).not.toMatch(/[<>"]/);
        }
      }),
      { numRuns: 1000 },
    );
  });
});

describe("form values to properties", () => {
  const types: PropertyType[] = [
    "title", "rich_text", "number", "select", "multi_select", "status", "checkbox", "date", "url", "email",
    "phone_number", "people", "relation", "unsupported",
  ];
  const schemaProperty: fc.Arbitrary<SchemaProperty> = fc.record({
    id: fc.string({ minLength: 1, maxLength: 6 }),
    name: fc.string({ maxLength: 6 }),
    type: fc.constantFrom(...types),
    isRequired: fc.boolean(),
  });
  const picker = fc.record({ id: fc.string(), name: fc.string(), avatar: fc.option(fc.string()) });
  const formValue: fc.Arbitrary<FormValue> = fc.oneof(
    anyText,
    longText,
    fc.boolean(),
    fc.array(anyText, { maxLength: 4 }),
    fc.array(picker, { maxLength: 3 }),
  );

  it("never throws, and splits long texts into items Notion takes", () => {
    fc.assert(
      fc.property(
        fc.array(schemaProperty, { maxLength: 6 }),
        fc.dictionary(fc.string({ minLength: 1, maxLength: 6 }), formValue),
        (schema, values) => {
          const properties = buildNotionProperties(values, schema);
          expect(JSON.parse(JSON.stringify(properties))).toEqual(properties);
          for (const value of Object.values(properties)) {
            const items = "title" in value ? value.title : "rich_text" in value ? value.rich_text : null;
            if (items) expectWithinLimits(items);
          }
        },
      ),
      { numRuns: 300 },
    );
  });

  it("keeps a long title whole across its items", () => {
    const title: SchemaProperty = { id: "t", name: "Name", type: "title", isRequired: true };
    fc.assert(
      fc.property(longText, (text) => {
        const value = buildNotionProperties({ t: text }, [title]).Name;
        const items = value && "title" in value ? value.title : [];
        expect(items.map((i) => i.text.content).join("")).toBe(text);
        expectWithinLimits(items);
      }),
      { numRuns: 60 },
    );
  });
});
