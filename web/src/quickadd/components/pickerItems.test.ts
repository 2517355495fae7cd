import { describe, expect, it } from "vitest";
import { filterItems, initials, pagesToItems, toggleItem, usersToItems } from "./pickerItems";

describe("picker items", () => {
  it("lists only people, naming the nameless Unknown", () => {
    const items = usersToItems([
      { id: "u1", type: "person", name: "Ada Lovelace", avatar_url: "https://x/a.png" },
      { id: "b1", type: "bot", name: "Importer" },
      { id: "u2", type: "person", name: "" },
    ]);
    expect(items).toEqual([
      { id: "u1", name: "Ada Lovelace", avatar: "https://x/a.png" },
      { id: "u2", name: "Unknown", avatar: null },
    ]);
  });

  it("names pages by their first non-empty title, joined, else Untitled", () => {
    const items = pagesToItems([
      { id: "p1", properties: { Status: { type: "select" }, Name: { type: "title", title: [{ plain_text: "Q3 " }, { plain_text: "plan" }] } } },
      { id: "p2", properties: { Name: { type: "title", title: [] } } },
      { id: "p3" },
    ]);
    expect(items.map((i) => i.name)).toEqual(["Q3 plan", "Untitled", "Untitled"]);
  });

  it.each([
    ["", ["Ada Lovelace", "Grace Hopper", "alan"]],
    ["A", ["Ada Lovelace", "Grace Hopper", "alan"]],
    ["lOV", ["Ada Lovelace"]],
    ["zz", []],
  ])("search %j finds %j", (search, names) => {
    const items = ["Ada Lovelace", "Grace Hopper", "alan"].map((name, i) => ({ id: String(i), name }));
    expect(filterItems(items, search).map((i) => i.name)).toEqual(names);
  });

  it.each([
    ["Ada Lovelace", "AL"],
    ["  grace   brewster hopper ", "GB"],
    ["alan", "AL"],
    ["x", "X"],
  ])("initials of %j are %s", (name, letters) => {
    expect(initials(name)).toBe(letters);
  });

  it("toggles by id, appending new picks", () => {
    const a = { id: "a", name: "A" };
    const b = { id: "b", name: "B", avatar: null };
    expect(toggleItem([a], b)).toEqual([a, { id: "b", name: "B", avatar: null }]);
    expect(toggleItem([a, b], { id: "a", name: "renamed" })).toEqual([b]);
  });
});
