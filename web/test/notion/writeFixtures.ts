// Writes the stand-in's fixtures as JSON files: node test/notion/writeFixtures.ts
import { writeFileSync } from "node:fs";
import { fixtureDir, fixtures, fixtureText } from "./standinFixtures.ts";

for (const [name, value] of Object.entries(fixtures)) writeFileSync(`${fixtureDir}/${name}.json`, fixtureText(value));
