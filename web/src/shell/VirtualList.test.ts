import { describe, expect, it } from "vitest";
import { lineOf, lineStarts, movedTo, typedEntry } from "./VirtualList";

describe("a long list's lines", () => {
  it("packs entries by columns, or by width with the gap between them", () => {
    const widths = [50, 50, 50, 120, 10, 200, 30];
    const cases: [string, number[], number[]][] = [
      ["three columns", lineStarts(7, 0, 6, 3), [0, 3, 6]],
      ["by width, 110 px, 6 px gaps", lineStarts(7, 110, 6, undefined, (i) => widths[i]!), [0, 2, 3, 4, 5, 6]],
      ["wider than the line: a line of its own", lineStarts(3, 100, 0, undefined, () => 150), [0, 1, 2]],
      ["none", lineStarts(0, 100, 0, 2), []],
      ["two fit exactly", lineStarts(5, 106, 6, undefined, () => 50), [0, 2, 4]],
    ];
    for (const [name, got, want] of cases) expect([name, got]).toEqual([name, want]);
    expect([0, 2, 3, 5, 6].map((i) => lineOf([0, 3, 6], i))).toEqual([0, 0, 1, 1, 2]);
  });

  it("moves the focus through every entry, column kept where the next line has it", () => {
    // 3 to a line, 8 entries: lines [0 1 2] [3 4 5] [6 7]
    const grid = [0, 3, 6];
    const cases: [string, number, number | null][] = [
      ["ArrowDown", 1, 4],
      ["ArrowDown", 5, 7],
      ["ArrowDown", 7, 7],
      ["ArrowUp", 7, 4],
      ["ArrowUp", 1, 1],
      ["ArrowRight", 2, 3],
      ["ArrowRight", 7, 7],
      ["ArrowLeft", 0, 0],
      ["End", 0, 7],
      ["Home", 7, 0],
      ["PageDown", 0, 6],
      ["PageUp", 7, 1],
      ["a", 3, null],
    ];
    for (const [key, from, to] of cases) expect([key, from, movedTo(key, from, 8, grid, 2)]).toEqual([key, from, to]);
    // one to a line: up and down step by one, to the last of 10,000
    const list = Array.from({ length: 10000 }, (_, i) => i);
    expect(movedTo("ArrowDown", 9998, 10000, list, 5)).toBe(9999);
    expect(movedTo("ArrowDown", 9999, 10000, list, 5)).toBe(9999);
    expect(movedTo("PageDown", 9990, 10000, list, 5)).toBe(9995);
    expect(movedTo("End", 0, 0, [], 5)).toBeNull();
  });

  it("finds the entry that letters typed lead to: a beginning first, then any part, from the focus on", () => {
    const names = ["Apple", "banana", "Avocado", "Cherry 2024", "apricot", "Date 1024"];
    const text = (i: number) => names[i]!;
    const cases: [string, number, number | null][] = [
      // one letter: the next entry it begins, round the end
      ["a", 0, 2],
      ["a", 2, 4],
      ["a", 4, 0],
      ["B", 0, 1],
      // more letters: from the focused entry itself
      ["ap", 0, 0],
      ["apr", 0, 4],
      ["av", 4, 2],
      // no entry begins with it: the first that holds it
      ["024", 0, 3],
      ["024", 4, 5],
      ["an", 2, 1],
      ["kiwi", 0, null],
    ];
    for (const [typed, from, to] of cases) expect([typed, from, typedEntry(typed, from, names.length, text)]).toEqual([typed, from, to]);
    expect(typedEntry("a", 0, 0, text)).toBeNull();
    const many = Array.from({ length: 10000 }, (_, i) => `Option ${10000 + i}`);
    expect(typedEntry("17342", 0, many.length, (i) => many[i]!)).toBe(7342);
  });
});
