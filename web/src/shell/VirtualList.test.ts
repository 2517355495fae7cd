import { describe, expect, it } from "vitest";
import { lineOf, lineStarts, movedTo } from "./VirtualList";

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
});
