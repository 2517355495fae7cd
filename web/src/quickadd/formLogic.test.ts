import { afterEach, describe, expect, it } from "vitest";
import { buildNotionProperties, type FormValue } from "../notion/properties";
import type { SchemaProperty } from "../notion/schema";
import { storageKeys } from "../shell/storageKeys";
import {
  buildPropertyList,
  cachedFormRecord,
  defaultPromptHeight,
  followSchema,
  loadState,
  maySaveProgress,
  readCachedForm,
  refreshedStartValues,
  restoredPosition,
  savedPosition,
  savedStateOf,
  stepLabel,
  valueForStep,
  type FormPosition,
} from "./formLogic";

const schema = {
  Name: { type: "title", name: "Name" },
  zeta: { type: "rich_text", name: "zeta" },
  Due: { type: "date", name: "Due" },
  Tags: { type: "multi_select", name: "Tags", multi_select: { options: [{ id: "1", name: "a", color: "red" }] } },
  Done: { type: "checkbox", name: "Done" },
  Formula: { type: "formula", name: "Formula" },
  Owner: { type: "people", name: "Owner" },
};

function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

// The zone the test process reads local times in.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;

describe("property list", () => {
  const now = new Date("2024-05-10T23:30:00Z");
  const zone = env.TZ;
  afterEach(() => {
    env.TZ = zone;
  });

  it.each([
    ["no selection asks every supported property", [], ["Name", "Done", "Due", "Owner", "Tags", "zeta"]],
    ["a selection asks the title and the selected ones", ["zeta", "Due"], ["Name", "Due", "zeta"]],
    ["a selected unsupported property is dropped", ["Formula"], ["Name"]],
  ])("%s", (_, selected, ids) => {
    expect(buildPropertyList(schema, selected, now).properties.map((p) => p.id)).toEqual(ids);
  });

  // 08:15 on the 10th in Tokyo is still the 9th in UTC; 21:00 on the 10th in
  // New York is already the 11th.
  it.each([
    ["Asia/Tokyo", "2025-06-09T23:15:00Z", "2025-06-10"],
    ["America/New_York", "2025-06-11T01:00:00Z", "2025-06-10"],
    ["Europe/Berlin", "2025-06-09T22:30:00Z", "2025-06-10"],
  ])("starts dates at the local date in %s, lists empty, checkboxes false", (tz, moment, today) => {
    env.TZ = tz;
    const { initialValues } = buildPropertyList(schema, [], new Date(moment));
    expect(initialValues).toEqual({ Name: "", zeta: "", Due: today, Tags: [], Done: false, Owner: [] });
  });

  it("gives a cached form's dates the local date of the later opening", () => {
    env.TZ = "Asia/Tokyo";
    const form = buildPropertyList(schema, ["Due"], now);
    expect(refreshedStartValues(form, new Date("2025-06-11T20:00:00Z"))).toEqual({ Name: "", Due: "2025-06-12" });
  });

  it("falls back to the key when an entry has no name", () => {
    const { properties } = buildPropertyList({ Title: { type: "title" } }, [], now);
    expect(properties[0]!.name).toBe("Title");
  });
});

describe("value of a step", () => {
  const p = (type: SchemaProperty["type"]): SchemaProperty => ({ id: "x", name: "x", type, isRequired: false });
  it.each([
    ["checkbox", true, true],
    ["checkbox", "yes", false],
    ["multi_select", ["a"], ["a"]],
    ["people", "nope", []],
    ["relation", undefined, []],
    ["number", 3, "3"],
    ["rich_text", { a: 1 }, ""],
    ["rich_text", undefined, ""],
  ] as const)("%s from %j gives %j", (type, stored, shown) => {
    expect(valueForStep(p(type), { x: stored as never })).toEqual(shown);
  });
});

describe("saved progress", () => {
  const props = buildPropertyList(schema, ["zeta", "Due"], new Date()).properties;
  const now = 1_700_000_000_000;
  const record = (extra: object) =>
    JSON.stringify({ propertyValues: { Name: "a" }, currentPropertyIndex: 1, databaseId: "db1", ...extra });

  it.each([
    ["a day old exactly", record({ timestamp: now - 86_400_000 }), true, true],
    ["a millisecond older", record({ timestamp: now - 86_400_001 }), false, false],
    ["without a timestamp", record({}), false, false],
    ["without values", JSON.stringify({ currentPropertyIndex: 0, timestamp: now }), false, true],
    ["with a text index", record({ currentPropertyIndex: "1", timestamp: now }), false, true],
    ["unparsable", "{", false, true],
    // another database's entry is read; what of it reaches the form is
    // decided by the form's own database
    ["of another database", record({ timestamp: now, databaseId: "db2" }), true, true],
    ["naming no database", record({ timestamp: now, databaseId: undefined }), true, true],
  ])("a record %s: used %s, kept %s", (_, raw, used, kept) => {
    const storage = memoryStorage({ [storageKeys.quickAddState]: raw });
    expect(loadState(storage, now, false) !== null).toBe(used);
    expect(storage.map.has(storageKeys.quickAddState)).toBe(kept);
  });

  it("is ignored for an opening after a submission", () => {
    const storage = memoryStorage({ [storageKeys.quickAddState]: record({ timestamp: now }) });
    expect(loadState(storage, now, true)).toBeNull();
  });

  it("round-trips the step, values, notes and Notes step, clamping the index to the list", () => {
    const saved = savedStateOf(
      { propertyValues: { Name: "Buy milk" }, currentPropertyIndex: 2, currentFieldValue: "later", bodyNotes: "n", isOnNotesStep: true },
      props,
      now,
      "db1",
    );
    expect(saved.propertyValues).toEqual({ Name: "Buy milk", zeta: "later" });
    expect(saved.databaseId).toBe("db1");
    const storage = memoryStorage({ [storageKeys.quickAddState]: JSON.stringify({ ...saved, currentPropertyIndex: 9 }) });
    const restored = restoredPosition(loadState(storage, now, false)!, props);
    expect(restored).toEqual({
      propertyValues: { Name: "Buy milk", zeta: "later" },
      currentPropertyIndex: 2,
      currentFieldValue: "later",
      bodyNotes: "n",
      isOnNotesStep: true,
    });
  });

  // An entry of database A opened in database B's form: the title moves to
  // B's title property, the notes stay, A's other values are dropped.
  it("gives an entry of another database only its title and notes", () => {
    const saved = savedStateOf(
      { propertyValues: { Name: "Buy milk", Due: "2026-01-01" }, currentPropertyIndex: 2, currentFieldValue: "later", bodyNotes: "n", isOnNotesStep: true },
      props,
      now,
      "db-a",
    );
    expect(saved.titleId).toBe("Name");
    const listB = props.map((p) => (p.type === "title" ? { ...p, id: "Task", name: "Task" } : p));
    const startB = { Task: "", zeta: "", Due: "2026-12-16" };
    expect(savedPosition(saved, "db-b", listB, startB)).toEqual({
      propertyValues: { Task: "Buy milk", zeta: "", Due: "2026-12-16" },
      currentPropertyIndex: 0,
      currentFieldValue: "Buy milk",
      bodyNotes: "n",
      isOnNotesStep: false,
    });
    // its own database gets it back whole
    expect(savedPosition(saved, "db-a", props, {}).currentPropertyIndex).toBe(2);
  });

  it.each([
    [{}, true],
    [{ storageInitialized: false }, false],
    [{ isLoadingSchema: true }, false],
    [{ formCompleted: true }, false],
    [{ propertyCount: 0 }, false],
    [{ index: 3 }, false],
  ])("may be written in state %j: %s", (change, allowed) => {
    const base = { storageInitialized: true, isLoadingSchema: false, formCompleted: false, propertyCount: 3, index: 2 };
    expect(maySaveProgress({ ...base, ...change })).toBe(allowed);
  });
});

describe("cached form", () => {
  const list = [{ id: "Name" }];
  it.each([
    ["missing", null, false],
    ["unparsable", "nope", false],
    ["empty list", JSON.stringify({ properties: [], initialValues: {}, databaseId: "db1" }), false],
    ["a list of this database", JSON.stringify({ properties: list, initialValues: {}, databaseId: "db1" }), true],
    ["a list of another database", JSON.stringify({ properties: list, initialValues: {}, databaseId: "db2" }), false],
    ["a list naming no database", JSON.stringify({ properties: list, initialValues: {} }), false],
  ])("%s record usable: %s", (_, raw, usable) => {
    const storage = memoryStorage(raw === null ? {} : { [storageKeys.cachedSchema]: raw });
    expect(readCachedForm(storage, "db1") !== null).toBe(usable);
  });

  it("keeps the record's fields and adds the database", () => {
    const form = buildPropertyList({ Name: { type: "title", name: "Name" } }, [], new Date());
    expect(JSON.parse(JSON.stringify(cachedFormRecord(form, "db1")))).toEqual({ ...form, databaseId: "db1" });
  });
});

describe("a new property list", () => {
  const prop = (id: string, type: SchemaProperty["type"]): SchemaProperty => ({ id, name: id, type, isRequired: type === "title" });
  const cached = [prop("Name", "title"), prop("Alpha", "rich_text"), prop("Beta", "rich_text")];
  const at = (index: number, current: FormValue, notes = false): FormPosition => ({
    propertyValues: { Name: "Plan", Alpha: "a" },
    currentPropertyIndex: index,
    currentFieldValue: current,
    bodyNotes: "n",
    isOnNotesStep: notes,
  });
  const sent = (p: FormPosition, list: SchemaProperty[]) => {
    const current = list[p.currentPropertyIndex];
    return buildNotionProperties(current ? { ...p.propertyValues, [current.id]: p.currentFieldValue } : p.propertyValues, list);
  };

  it.each<[string, FormPosition, SchemaProperty[], number, FormValue, boolean, object]>([
    // measured: "b" typed for Beta went out as Gamma: {checkbox: true}
    [
      "drops the value of a removed property and starts over at the title",
      at(2, "b"),
      [prop("Name", "title"), prop("Alpha", "rich_text"), prop("Gamma", "checkbox")],
      0,
      "Plan",
      false,
      { Name: { title: [{ text: { content: "Plan" } }] }, Alpha: { rich_text: [{ text: { content: "a" } }] }, Gamma: { checkbox: false } },
    ],
    [
      "follows the property to its new place",
      at(2, "b", true),
      [prop("Name", "title"), prop("Aardvark", "number"), prop("Alpha", "rich_text"), prop("Beta", "rich_text")],
      3,
      "b",
      true,
      { Name: { title: [{ text: { content: "Plan" } }] }, Alpha: { rich_text: [{ text: { content: "a" } }] }, Beta: { rich_text: [{ text: { content: "b" } }] } },
    ],
    [
      "drops a value whose property changed its type",
      at(1, "a"),
      [prop("Name", "title"), prop("Alpha", "checkbox")],
      0,
      "Plan",
      false,
      { Name: { title: [{ text: { content: "Plan" } }] }, Alpha: { checkbox: false } },
    ],
  ])("%s", (_, position, fresh, index, shown, onNotes, payload) => {
    const next = followSchema(position, cached, fresh);
    expect([next.currentPropertyIndex, next.currentFieldValue, next.isOnNotesStep, next.bodyNotes]).toEqual([index, shown, onNotes, "n"]);
    expect(sent(next, fresh)).toEqual(payload);
  });
});

describe("step chrome", () => {
  it("sizes the window for date and Notes steps", () => {
    const date: SchemaProperty = { id: "d", name: "d", type: "date", isRequired: false };
    const text: SchemaProperty = { id: "t", name: "t", type: "rich_text", isRequired: false };
    expect([defaultPromptHeight(date, false), defaultPromptHeight(text, true), defaultPromptHeight(text, false)]).toEqual([
      350, 350, 260,
    ]);
  });

  it.each([
    [0, 3, true, false, "1/4: Name"],
    [2, 3, false, false, "3/3: Name"],
    [2, 3, true, true, "4/4: Notes"],
    [2, 3, false, true, "4/4: Notes"],
  ])("index %i of %i (notes %s, on notes %s) reads %s", (index, count, show, on, label) => {
    expect(stepLabel(index, count, show, "Name", on, "Notes")).toBe(label);
  });
});
