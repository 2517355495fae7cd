import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n, initTranslations } from "../../i18n";
import type { PickerItem } from "../../notion/properties";
import { PeopleRelationPicker } from "./PeopleRelationPicker";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let answers: Record<string, () => Promise<unknown>>;
const invoked: { name: string; args: unknown }[] = [];

// the picker's texts in English, as the page's layer gives them
beforeAll(async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  window.__TALLYJOT_INTERNALS__ = {
    invoke: ((command: string) => Promise.resolve(command === "load_settings" ? { language: "en" } : "en")) as never,
  };
  const ready = new Promise((done) => i18n.on("initialized", done));
  initTranslations();
  await ready;
  vi.restoreAllMocks();
});

beforeEach(() => {
  host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  invoked.length = 0;
  answers = { load_settings: () => Promise.resolve({ notion_api_key: "secret_abc" }) };
  window.__TALLYJOT__ = {
    invoke: ((name: string, args?: unknown) => {
      invoked.push({ name, args });
      return answers[name]?.() ?? Promise.reject(`unknown command ${name}`);
    }) as never,
    currentWindow: {} as never,
    listen: () => Promise.resolve(() => {}),
  };
  vi.spyOn(console, "log").mockImplementation(() => {});
  // jsdom lays nothing out; the chip list draws the chips in a view this size
  vi.spyOn(Element.prototype, "clientWidth", "get").mockReturnValue(300);
  vi.spyOn(Element.prototype, "clientHeight", "get").mockReturnValue(160);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.restoreAllMocks();
});

async function mount(props: Partial<Parameters<typeof PeopleRelationPicker>[0]> & { mode: "people" | "relation" }) {
  const changes: PickerItem[][] = [];
  await act(async () => {
    root.render(<PeopleRelationPicker value={[]} onChange={(l) => changes.push(l)} {...props} />);
  });
  const chips = () => [...host.querySelectorAll("button")].map((b) => b.textContent);
  return { changes, chips, text: () => host.textContent };
}

describe("people and relation picker", () => {
  it("lists people, picks one by click and focuses its search", async () => {
    answers.fetch_workspace_users = () =>
      Promise.resolve({ results: [{ id: "u1", type: "person", name: "Ada Lovelace" }, { id: "b", type: "bot", name: "Bot" }] });
    const p = await mount({ mode: "people" });
    expect(p.chips()).toEqual(["ALAda Lovelace"]);
    expect(document.activeElement?.getAttribute("placeholder")).toBe("Search people...");
    await act(async () => host.querySelector("button")!.click());
    expect(p.changes).toEqual([[{ id: "u1", name: "Ada Lovelace", avatar: null }]]);
    expect(invoked.find((c) => c.name === "fetch_workspace_users")?.args).toEqual({ apiKey: "secret_abc" });
  });

  it.each([
    ["the related database", {}, { apiKey: "secret_abc", databaseId: "db9" }],
    ["the related data source", { relationDataSourceId: "src-a" }, { apiKey: "secret_abc", databaseId: "db9", dataSourceId: "src-a" }],
    ["the relation's property", { relationProperty: "Bug" }, { apiKey: "secret_abc", databaseId: "db9", relationProperty: "Bug" }],
  ])("asks %s for its pages", async (_, props, args) => {
    answers.query_database_pages = () =>
      Promise.resolve({ results: [{ id: "p1", properties: { Name: { type: "title", title: [{ plain_text: "Roadmap" }] } } }] });
    const p = await mount({ mode: "relation", relationDatabaseId: "db9", ...props });
    expect(p.chips()).toEqual(["RORoadmap"]);
    expect(invoked.find((c) => c.name === "query_database_pages")?.args).toStrictEqual(args);
  });

  it.each([
    ["no related database", { mode: "relation" as const }, "No pages found", false],
    ["a failing user list", { mode: "people" as const }, "No people found", true],
  ])("shows an empty list for %s", async (_, props, empty, fails) => {
    answers.fetch_workspace_users = () => Promise.reject("Notion API error 401: unauthorized");
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const p = await mount(props);
    expect(p.text()).toContain(empty);
    expect(errors.mock.calls.some((c) => c[0] === "Failed to fetch people options:")).toBe(fails);
    expect(invoked.some((c) => c.name === "query_database_pages")).toBe(false);
  });
});
