import { readdirSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { fixtureDir, fixtures, fixtureText } from "./standinFixtures";

// The files the stand-in reads are the typed fixtures, written by
// `npm run fixtures`, and nothing else.
describe("the Notion stand-in's fixture files", () => {
  it("hold the typed fixtures exactly", () => {
    expect(readdirSync(fixtureDir).sort()).toEqual(Object.keys(fixtures).map((name) => `${name}.json`).sort());
    for (const [name, value] of Object.entries(fixtures)) {
      expect(readFileSync(`${fixtureDir}/${name}.json`, "utf8"), name).toBe(fixtureText(value));
    }
  });
});
