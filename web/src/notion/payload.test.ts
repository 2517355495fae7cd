import type { CreatePageParameters } from "@notionhq/client/build/src/api-endpoints";
import { describe, expect, it } from "vitest";
import { markdownLineToBlock, markdownToNotionBlocks, type NotionBlock } from "./blocks";
import { colorForName, fallbackOptionColor, optionBackgroundColor, optionTextColor } from "./chipColors";
import { parseInlineMarkdown } from "./inline";
import { buildPagePayload } from "./payload";
import { escapeHtml, renderInlineMarkdownHtml, renderNotesLineHtml } from "./preview";
import { buildNotionProperties, type FormValues } from "./properties";
import { splitText } from "./richText";
import { parseSchemaProperty, type SchemaProperty } from "./schema";

const plain = (content: string) => ({ type: "text", text: { content } });
const styled = (content: string, annotations: Record<string, true>) => ({ type: "text", text: { content }, annotations });

// The block's type, its body without rich_text, and its texts in order.
function shape(block: NotionBlock) {
  const body = (block as unknown as Record<string, { rich_text?: { text: { content: string } }[] }>)[block.type]!;
  const { rich_text, ...extras } = body;
  return { type: block.type, texts: (rich_text ?? []).map((r) => r.text.content), extras };
}

describe("markdownLineToBlock", () => {
  it.each([
    ["> # Plan", "heading_1", ["Plan"], { is_toggleable: true }],
    ["> ## Plan", "heading_2", ["Plan"], { is_toggleable: true }],
    ["> ### x", "heading_3", ["x"], { is_toggleable: true }],
    ["> #### x", "toggle", ["#### x"], {}],
    [">  word", "toggle", [" word"], {}],
    ["> plain toggle", "toggle", ["plain toggle"], {}],
    ["# Title", "heading_1", ["Title"], {}],
    ["## Sub", "heading_2", ["Sub"], {}],
    ["### Small", "heading_3", ["Small"], {}],
    ["#Plan", "paragraph", ["#Plan"], {}],
    ["---", "divider", [], {}],
    ["***", "divider", [], {}],
    ["___", "divider", [], {}],
    ["[x] done", "to_do", ["done"], { checked: true }],
    ["[X] done", "to_do", ["done"], { checked: true }],
    ["[ ] open", "to_do", ["open"], { checked: false }],
    ["[]", "to_do", [""], { checked: false }],
    ["- [ ] task", "bulleted_list_item", ["[ ] task"], {}],
    ['" said', "quote", ["said"], {}],
    ["| piped", "quote", ["piped"], {}],
    ["* star", "bulleted_list_item", ["star"], {}],
    ["+ plus", "bulleted_list_item", ["plus"], {}],
    ["12. twelve", "numbered_list_item", ["twelve"], {}],
    ["iv. text", "numbered_list_item", ["text"], {}],
    ["b. text", "numbered_list_item", ["text"], {}],
    ["ab. text", "paragraph", ["ab. text"], {}],
    ["```js let a = 1```", "code", ["let a = 1"], { language: "plain text" }],
    ["```", "code", [""], { language: "plain text" }],
    ["```**not bold**", "code", ["**not bold**"], { language: "plain text" }],
    ["   padded paragraph   ", "paragraph", ["padded paragraph"], {}],
  ])("%j gives %s", (line, type, texts, extras) => {
    expect(shape(markdownLineToBlock(line))).toEqual({ type, texts, extras });
  });

  it("lays blocks out as object, type, then the body under the type", () => {
    const block = markdownLineToBlock("[x] **done**");
    expect(Object.keys(block)).toEqual(["object", "type", "to_do"]);
    expect(block).toEqual({
      object: "block",
      type: "to_do",
      to_do: { rich_text: [styled("done", { bold: true })], checked: true },
    });
    expect(Object.keys((block as { to_do: object }).to_do)).toEqual(["rich_text", "checked"]);
  });
});

describe("markdownToNotionBlocks", () => {
  it.each([[undefined], [null], [""], ["   "], ["\n \n\t\n"]])("gives null for blank notes %j", (notes) => {
    expect(markdownToNotionBlocks(notes)).toBeNull();
  });

  it("makes one block per non-blank line, in order, without multi-line constructs", () => {
    expect(markdownToNotionBlocks("a\n\n  b  ")!.map(shape)).toEqual([
      { type: "paragraph", texts: ["a"], extras: {} },
      { type: "paragraph", texts: ["b"], extras: {} },
    ]);
    expect(markdownToNotionBlocks("```\nlet a = 1\n```")!.map((b) => b.type)).toEqual(["code", "paragraph", "code"]);
  });
});

describe("parseInlineMarkdown", () => {
  it.each([
    ["**bold** and *it*", [styled("bold", { bold: true }), plain(" and "), styled("it", { italic: true })]],
    ["***both***", [styled("both", { bold: true, italic: true })]],
    ["__b__ _i_ ~~s~~ ~t~ `c`", [
      styled("b", { bold: true }),
      plain(" "),
      styled("i", { italic: true }),
      plain(" "),
      styled("s", { strikethrough: true }),
      plain(" "),
      styled("t", { strikethrough: true }),
      plain(" "),
      styled("c", { code: true }),
    ]],
    ["**a", [plain("**a")]],
    ["", [plain("")]],
    ["a_b_c", [plain("a"), styled("b", { italic: true }), plain("c")]],
    ["**snake_case_name**", [styled("snake_case_name", { bold: true })]],
    ["*a\nb*", [plain("*a\nb*")]],
  ])("%j", (text, elements) => {
    expect(parseInlineMarkdown(text)).toEqual(elements);
  });
});

describe("buildNotionProperties", () => {
  const prop = (id: string, type: SchemaProperty["type"], name = id): SchemaProperty => ({
    id,
    name,
    type,
    isRequired: type === "title",
  });

  it.each<[string, SchemaProperty, FormValues, unknown]>([
    ["absent title is sent empty", prop("t", "title", "Name"), {}, { Name: { title: [{ text: { content: "" } }] } }],
    ["blank title keeps its blanks", prop("t", "title"), { t: "  " }, { t: { title: [{ text: { content: "  " } }] } }],
    ["empty rich_text is sent empty", prop("r", "rich_text"), { r: "" }, { r: { rich_text: [{ text: { content: "" } }] } }],
    ["absent rich_text is left out", prop("r", "rich_text"), {}, {}],
    ["number 3.5", prop("n", "number"), { n: "3.5" }, { n: { number: 3.5 } }],
    ["number 1e3", prop("n", "number"), { n: " 1e3" }, { n: { number: 1000 } }],
    ["number with trailing text", prop("n", "number"), { n: "-12kg" }, { n: { number: -12 } }],
    ["empty number is left out", prop("n", "number"), { n: "" }, {}],
    ["unreadable number is left out", prop("n", "number"), { n: "abc" }, {}],
    ["number too large for JSON is left out", prop("n", "number"), { n: "1e999" }, {}],
    ["select", prop("s", "select"), { s: "High" }, { s: { select: { name: "High" } } }],
    ["empty select is left out", prop("s", "select"), { s: "" }, {}],
    ["blank status is left out", prop("s", "status"), { s: "  " }, {}],
    ["status", prop("s", "status"), { s: "Done" }, { s: { status: { name: "Done" } } }],
    ["absent checkbox is false", prop("c", "checkbox"), {}, { c: { checkbox: false } }],
    ["ticked checkbox", prop("c", "checkbox"), { c: true }, { c: { checkbox: true } }],
    ["multi_select", prop("m", "multi_select"), { m: ["a", "b"] }, { m: { multi_select: [{ name: "a" }, { name: "b" }] } }],
    ["empty multi_select is left out", prop("m", "multi_select"), { m: [] }, {}],
    ["url as typed", prop("u", "url"), { u: " not a url " }, { u: { url: " not a url " } }],
    ["blank email is left out", prop("e", "email"), { e: " " }, {}],
    ["phone", prop("p", "phone_number"), { p: "+49 1" }, { p: { phone_number: "+49 1" } }],
    ["date", prop("d", "date"), { d: "2024-05-01" }, { d: { date: { start: "2024-05-01" } } }],
    ["empty date is left out", prop("d", "date"), { d: "" }, {}],
    [
      "people send only ids",
      prop("o", "people"),
      { o: [{ id: "u1", name: "Ann", avatar: "x" }] },
      { o: { people: [{ object: "user", id: "u1" }] } },
    ],
    ["empty people are left out", prop("o", "people"), { o: [] }, {}],
    ["relation", prop("l", "relation"), { l: [{ id: "p1", name: "P" }] }, { l: { relation: [{ id: "p1" }] } }],
    ["other types become rich_text", prop("x", "unsupported"), { x: "hi" }, { x: { rich_text: [{ text: { content: "hi" } }] } }],
    ["blank other types are left out", prop("x", "unsupported"), { x: " " }, {}],
  ])("%s", (_, property, values, expected) => {
    expect(buildNotionProperties(values, [property])).toEqual(expected);
  });

  it("keys values by name, in the form's order, reading them by id", () => {
    const result = buildNotionProperties({ p2: "x", p1: "Task" }, [prop("p1", "title", "Name"), prop("p2", "rich_text", "Notes")]);
    expect(Object.keys(result)).toEqual(["Name", "Notes"]);
    expect(result.Name).toEqual({ title: [{ text: { content: "Task" } }] });
  });
});

describe("long text", () => {
  const smile = "\u{1F600}"; // two UTF-16 code units
  const title: SchemaProperty = { id: "t", name: "Name", type: "title", isRequired: true };
  const text: SchemaProperty = { id: "r", name: "Text", type: "rich_text", isRequired: false };
  type Item = { text: { content: string }; annotations?: object };
  const contents = (items: Item[]) => items.map((i) => i.text.content);

  it.each([
    ["fits", "a".repeat(2000), [2000]],
    ["one over", "a".repeat(2001), [2000, 1]],
    ["a pair on the cut moves whole to the next piece", "a".repeat(1999) + smile + "b", [1999, 3]],
    ["a pair ending at the cut stays", "a".repeat(1998) + smile + "b", [2000, 1]],
    ["pairs only", smile.repeat(1500), [2000, 1000]],
    ["empty", "", [0]],
  ])("splits text that %s", (_, input, lengths) => {
    const pieces = splitText(input);
    expect(pieces.map((p) => p.length)).toEqual(lengths);
    expect(pieces.join("")).toBe(input);
    for (const p of pieces) expect(/^[\uDC00-\uDFFF]|[\uD800-\uDBFF]$/.test(p)).toBe(false);
  });

  it("sends a 2500-character title and a 4500-character notes line whole, in items Notion takes", () => {
    const longTitle = "T".repeat(1999) + smile + "t".repeat(499);
    const bold = "B".repeat(2100);
    const line = `x${"p".repeat(1500)}**${bold}**${"q".repeat(895)}`;
    expect([longTitle.length, line.length]).toEqual([2500, 4500]);
    const payload = buildPagePayload({ t: longTitle, r: "r".repeat(4001) }, [title, text], line);
    // the compiler holds the request to the SDK's own types
    const request: CreatePageParameters = {
      parent: { database_id: "db" },
      properties: payload.properties,
      children: payload.children ?? undefined,
    };
    const titleItems = (request.properties.Name as { title: Item[] }).title;
    expect(contents(titleItems).map((c) => c.length)).toEqual([1999, 501]);
    expect(contents(titleItems).join("")).toBe(longTitle);
    expect(contents((request.properties.Text as { rich_text: Item[] }).rich_text).map((c) => c.length)).toEqual([2000, 2000, 1]);
    const items = (request.children![0] as { paragraph: { rich_text: Item[] } }).paragraph.rich_text;
    expect(items.map((i) => [i.text.content.length, i.annotations ?? null])).toEqual([
      [1501, null],
      [2000, { bold: true }],
      [100, { bold: true }],
      [895, null],
    ]);
    expect(contents(items).join("")).toBe(`x${"p".repeat(1500)}${bold}${"q".repeat(895)}`);
  });

  it("splits a long code line the same way", () => {
    const [block] = markdownToNotionBlocks("```js " + "c".repeat(2500) + "```")!;
    expect(shape(block!).texts.map((t) => t.length)).toEqual([2000, 500]);
  });

  it.each([
    [100, true],
    [101, false],
  ])("takes notes of %i lines: %s", (lines, taken) => {
    const notes = Array.from({ length: lines }, (_, i) => `line ${i}`).join("\n");
    const build = () => buildPagePayload({ t: "x" }, [title], notes);
    if (taken) expect(build().children).toHaveLength(lines);
    else
      expect(build).toThrow(
        "The notes have 101 lines, and Notion takes at most 100 with a new page. Join or shorten some lines and try again.",
      );
  });
});

describe("preview HTML", () => {
  it.each([
    ["", ""],
    ["   ", ""],
    ["<b>", "&lt;b&gt;"],
    ["[x] a", "<span>☑ a</span>"],
    ["[ ] a", "<span>☐ a</span>"],
    ["> # T", '<strong style="font-size:1.3em">▶ T</strong>'],
    ["> ### T", '<strong style="font-size:1.05em">▶ T</strong>'],
    ["# T", '<strong style="font-size:1.3em">T</strong>'],
    ["### T", '<strong style="font-size:1.05em">T</strong>'],
    ["---", '<hr style="border:none;border-top:1px solid #ccc;margin:4px 0" />'],
    ["> t", "<span>▶ t</span>"],
    ["| q", '<span style="border-left:3px solid #ccc;padding-left:8px;color:#666;display:inline-block">q</span>'],
    ["- b", "<span>• b</span>"],
    ["iv. x", "<span>iv. x</span>"],
    ["```js a < b```", '<code style="background:#f0f0f0;padding:2px 6px;border-radius:3px;font-size:0.9em">a &lt; b</code>'],
    ["**a _b_**", "<strong>a <em>b</em></strong>"],
  ])("%j", (line, html) => {
    expect(renderNotesLineHtml(line)).toBe(html);
  });

  it("formats inline runs after escaping", () => {
    expect(renderInlineMarkdownHtml('***x*** ~~s~~ `c` "q"')).toBe(
      '<strong><em>x</em></strong> <s>s</s> <code style="background:#f0f0f0;padding:1px 4px;border-radius:3px;font-size:0.9em">c</code> &quot;q&quot;',
    );
  });

  it("escapes the ampersand first and leaves the single quote", () => {
    expect(escapeHtml(`&lt; <a href="x">'</a>`)).toBe("&amp;lt; &lt;a href=&quot;x&quot;&gt;'&lt;/a&gt;");
  });
});

describe("colours", () => {
  it.each([
    ["abc", "blue", "orange"],
    ["In progress", "pink", "blue"],
    ["", "blue", "blue"],
    ["😀", "red", "red"],
  ])("%j: colorForName %s, fallbackOptionColor %s", (text, byName, fallback) => {
    expect(colorForName(text)).toBe(byName);
    expect(fallbackOptionColor(text)).toBe(fallback);
  });

  it.each([
    ["blue", "#d3e5ef", "#0b6e99"],
    ["yellow", "#fdecc8", "#9b6819"],
    ["default", "#e8e8e8", "#5a5a5a"],
    ["teal", "#e8e8e8", "#5a5a5a"],
    ["constructor", "#e8e8e8", "#5a5a5a"],
  ])("chip colours of %s", (color, background, text) => {
    expect([optionBackgroundColor(color), optionTextColor(color)]).toEqual([background, text]);
  });
});

describe("parseSchemaProperty", () => {
  it("turns schema entries into form questions", () => {
    const schema = {
      Name: { id: "title", name: "Name", type: "title" },
      Stage: {
        name: "Stage",
        type: "status",
        status: { options: [{ id: "1", name: "Done", color: "green", description: null }] },
      },
      Tags: { name: "Tags", type: "multi_select", multi_select: {} },
      Link: { name: "Link", type: "relation", relation: { database_id: "db2" } },
      Bug: { name: "Bug", type: "relation", relation: { database_id: "db3", data_source_id: "src-a" } },
      Sum: { type: "formula" },
    };
    expect(Object.entries(schema).map(([k, v]) => parseSchemaProperty(k, v))).toEqual([
      { id: "Name", name: "Name", type: "title", isRequired: true },
      { id: "Stage", name: "Stage", type: "status", isRequired: false, options: [{ id: "1", name: "Done", color: "green" }] },
      { id: "Tags", name: "Tags", type: "multi_select", isRequired: false, options: [] },
      { id: "Link", name: "Link", type: "relation", isRequired: false, relationDatabaseId: "db2" },
      { id: "Bug", name: "Bug", type: "relation", isRequired: false, relationDatabaseId: "db3", relationDataSourceId: "src-a" },
      { id: "Sum", name: "Sum", type: "unsupported", isRequired: false },
    ]);
  });
});
