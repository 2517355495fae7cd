import { describe, expect, it } from "vitest";
import { storageKeys } from "../shell/storageKeys";
import { keyFingerprint, readMinimalCache, takeMinimalProperties, writeMinimalCache } from "./minimalSchema";

const schema = {
  Name: { type: "title", name: "Name" },
  Priority: { type: "select", name: "Priority", select: { options: [{ id: "1", name: "High", color: "red" }] } },
  Area: { type: "rich_text", name: "Area" },
  Score: { type: "formula", name: "Score" },
};

function memoryStorage() {
  const map = new Map<string, string>();
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

describe("properties of the minimal prompt", () => {
  it.each([
    ["two selected", ["Priority", "Area"], ["Name", "Area", "Priority"]],
    ["an empty selection", [], ["Name"]],
    ["no selection list", null, ["Name", "Area", "Priority", "Score"]],
    ["an unsupported one selected", ["Score"], ["Name", "Score"]],
  ])("%s", (_, selected, ids) => {
    expect(takeMinimalProperties(schema, selected).map((p) => p.id)).toEqual(ids);
  });

  it("keeps unsupported types as such, with the shown name", () => {
    const score = takeMinimalProperties(schema, ["Score"])[1]!;
    expect(score).toMatchObject({ type: "unsupported", displayName: "Score", isRequired: false });
  });
});

describe("the five-minute schema record", () => {
  const snapshot = { notion_api_key: "secret_abc", notion_database_id: "db1", selected_properties: ["b", "a"] };
  const schemaList = takeMinimalProperties(schema, ["Priority"]);
  const t0 = 1_700_000_000_000;

  function written() {
    const storage = memoryStorage();
    writeMinimalCache(storage, snapshot, schemaList, t0);
    return storage;
  }

  it("stores the key's digest and the sorted selection, never the key", () => {
    const storage = written();
    const raw = storage.map.get(storageKeys.minimalSchemaCache)!;
    expect(raw).not.toContain("secret_abc");
    expect(JSON.parse(raw).settings).toEqual({
      notion_api_key_fingerprint: "75a535adef0ff8df4a9fa66ed2a690efc768a6a7d503ea35ad76b34784b39dc3",
      notion_database_id: "db1",
      selected_properties: ["a", "b"],
    });
    expect(keyFingerprint("")).toBe("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  });

  it.each([
    ["exactly five minutes old", {}, 300_000, true],
    ["a millisecond older", {}, 300_001, false],
    ["for another key", { notion_api_key: "secret_xyz" }, 0, false],
    ["for another database", { notion_database_id: "db2" }, 0, false],
    ["for another selection", { selected_properties: ["a"] }, 0, false],
    ["for the same selection in another order", { selected_properties: ["a", "b"] }, 0, true],
  ])("a record %s is used: %s", (_, change, age, used) => {
    const storage = written();
    const got = readMinimalCache(storage, { ...snapshot, ...change }, t0 + age);
    expect(got !== null).toBe(used);
    if (used) expect(got).toEqual(schemaList);
    expect(storage.map.has(storageKeys.minimalSchemaCache)).toBe(used);
  });

  it("removes a broken record", () => {
    const storage = memoryStorage();
    storage.setItem(storageKeys.minimalSchemaCache, "{broken");
    expect(readMinimalCache(storage, snapshot, t0)).toBeNull();
    expect(storage.map.size).toBe(0);
  });
});
