import i18next from "i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { translationResources } from "../i18n";
import { makeInvokeCommand } from "../shell/invokeCommand";
import { storageKeys } from "../shell/storageKeys";
import { DefaultPromptForm } from "./defaultPromptForm";
import { MinimalPromptForm } from "./minimalPromptForm";
import { watchLocalDay } from "./midnight";
import { valuesWithCurrent, type PromptHost } from "./promptForm";

// What the shell stand-in answers: a value, a function of the arguments
// (which may return a promise) or nothing (an unknown command).
type Replies = Record<string, unknown>;
const fail = (text: string) => () => Promise.reject(text);
const late = (ms: number, value: unknown) => () => new Promise((resolve) => setTimeout(() => resolve(value), ms));
const never = () => new Promise(() => {});

const settings = {
  has_seen_tutorial: true,
  notion_api_key: "secret_abc",
  notion_database_id: "db1",
  selected_properties: ["Tags", "Done"],
};
const schema = {
  properties: {
    Name: { type: "title", name: "Name" },
    Tags: { type: "multi_select", name: "Tags", multi_select: { options: [{ id: "1", name: "home", color: "blue" }] } },
    Done: { type: "checkbox", name: "Done" },
  },
};
const base: Replies = {
  load_settings: settings,
  fetch_database_schema_cached: schema,
  fetch_database_schema: schema,
  set_quick_add_always_on_top: null,
  resize_quick_add_window: null,
  add_to_notion: null,
  close_quick_add_window: null,
};

const i18n = i18next.createInstance();
void i18n.init({ resources: translationResources, lng: "en", fallbackLng: "en", interpolation: { escapeValue: false }, initAsync: false });

// The forms run on the page's real command bridge over a stand-in shell,
// local storage of jsdom and faked timers. A test may change the replies.
function harness(replies: Replies) {
  const calls: { name: string; args?: Record<string, unknown> }[] = [];
  const shellInvoke = (name: string, args?: Record<string, unknown>) => {
    calls.push({ name, args });
    if (!(name in replies)) return Promise.reject(`unknown command ${name}`);
    const reply = replies[name];
    return Promise.resolve(typeof reply === "function" ? reply(args) : reply);
  };
  const alerts: string[] = [];
  let blanked = 0;
  const host: PromptHost = {
    invoke: makeInvokeCommand(() => ({ __TALLYJOT__: { invoke: shellInvoke } })),
    storage: localStorage,
    now: () => Date.now(),
    schedule: (fn, ms) => void setTimeout(fn, ms),
    alert: (text) => void alerts.push(text),
    translate: (key) => i18n.t(key),
    blankPage: () => void blanked++,
  };
  return {
    host,
    replies,
    alerts,
    blanked: () => blanked,
    sent: (name: string) => calls.filter((c) => c.name === name).map((c) => c.args),
  };
}

const settle = (ms = 0) => vi.advanceTimersByTimeAsync(ms);
const stored = (key: string) => {
  const raw = localStorage.getItem(key);
  return raw === null ? null : JSON.parse(raw);
};

function opener<F extends DefaultPromptForm | MinimalPromptForm>(make: (host: PromptHost) => F) {
  return async (replies: Replies = {}) => {
    const h = harness({ ...base, ...replies });
    const form = make(h.host);
    form.open();
    await settle();
    return { ...h, form };
  };
}
const openDefault = opener((host) => new DefaultPromptForm(host));
const openMinimal = opener((host) => new MinimalPromptForm(host));

const title = (text: string) => ({ Name: { title: [{ text: { content: text } }] } });

const openedAt = Date.parse("2025-03-04T10:00:00Z");

beforeEach(() => {
  vi.useFakeTimers({ now: openedAt });
  localStorage.clear();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

type Form = DefaultPromptForm | MinimalPromptForm;
type Action = (f: Form) => void;
const next: Action = (f) => f.next();
const back: Action = (f) => f.back();
const edit = (v: string | boolean | string[]): Action => (f) => f.edit(v);
const notes = (text: string): Action => (f) => f.editNotes(text);

// The steps are Name, Done, Tags, then Notes.
describe.each([
  ["default", openDefault],
  ["minimal", openMinimal],
])("the %s prompt's steps", (_, open) => {
  it.each<[string, Action[], [number, boolean, unknown]]>([
    ["the title keeps its text across Next and Back", [edit("Plan"), next, back], [0, false, "Plan"]],
    ["Back on the first step stays there", [edit("Plan"), back], [0, false, "Plan"]],
    ["a step starts with its own kind of empty value", [next, next], [2, false, []]],
    ["a choice survives leaving its step forwards and coming back", [next, next, edit(["home"]), next, back], [2, false, ["home"]]],
    ["Back from an earlier step keeps a later choice", [next, edit(true), next, edit(["home"]), back, next], [2, false, ["home"]]],
    ["Next after the last property opens the Notes step", [next, next, next], [2, true, []]],
  ])("%s", async (_, actions, [index, onNotes, current]) => {
    const { form, sent } = await open();
    for (const act of actions) act(form);
    const s = form.getState();
    expect([s.currentPropertyIndex, s.isOnNotesStep, s.currentFieldValue]).toEqual([index, onNotes, current]);
    expect(sent("add_to_notion")).toEqual([]);
  });

  it.each([
    ["from the Notes step", {}, [edit("Plan"), next, edit(true), next, edit(["home"]), next, notes("**soon**"), next]],
    ["from the last property without a Notes step", { [storageKeys.showNotes]: "false" }, [edit("Plan"), next, edit(true), next, edit(["home"]), next]],
  ])("submits what every step holds %s", async (_, prefs, actions) => {
    for (const [k, v] of Object.entries(prefs)) localStorage.setItem(k, v);
    const { form, sent } = await open();
    for (const act of actions) act(form);
    await settle();
    const withNotes = !(storageKeys.showNotes in prefs);
    expect(sent("add_to_notion")).toEqual([
      {
        properties: { ...title("Plan"), Done: { checkbox: true }, Tags: { multi_select: [{ name: "home" }] } },
        children: withNotes
          ? [{ object: "block", type: "paragraph", paragraph: { rich_text: [{ type: "text", text: { content: "soon" }, annotations: { bold: true } }] } }]
          : null,
      },
    ]);
  });
});

describe("the default prompt's opening", () => {
  const oldForm = {
    properties: [
      { id: "Name", name: "Name", type: "title", isRequired: true },
      { id: "Tags", name: "Tags", type: "multi_select", isRequired: false, options: [] },
    ],
    initialValues: { Name: "", Tags: [] },
    databaseId: "db1",
  };
  const entry = (extra: object = {}) =>
    JSON.stringify({
      propertyValues: { Name: "Plan", Tags: ["home"] },
      currentPropertyIndex: 1,
      bodyNotes: "",
      isOnNotesStep: false,
      timestamp: openedAt - 60_000,
      databaseId: "db1",
      ...extra,
    });

  it("shows the cached form on its saved step at once, then follows the step into the fresh list", async () => {
    localStorage.setItem(storageKeys.cachedSchema, JSON.stringify(oldForm));
    localStorage.setItem(storageKeys.quickAddState, entry());
    const { form } = await openDefault({ fetch_database_schema_cached: late(1000, schema) });
    let s = form.getState();
    expect([s.isLoadingSchema, s.databaseSchema.length, s.currentPropertyIndex, s.currentFieldValue]).toEqual([false, 2, 1, ["home"]]);
    await settle(1000);
    s = form.getState();
    expect([s.databaseSchema.map((p) => p.id), s.currentPropertyIndex, s.currentFieldValue]).toEqual([["Name", "Done", "Tags"], 2, ["home"]]);
    expect(stored(storageKeys.cachedSchema)).toMatchObject({ databaseId: "db1", initialValues: { Name: "", Done: false, Tags: [] } });
    expect(stored(storageKeys.quickAddState)).toMatchObject({ propertyValues: { Name: "Plan", Tags: ["home"] }, currentPropertyIndex: 2 });
  });

  // What the stored entry gives the form, and whether typing is saved.
  it.each<[string, Record<string, string>, [number, unknown], boolean]>([
    // without a cached form the saved index counts in the fresh list
    ["a saved entry of this database", { [storageKeys.quickAddState]: entry() }, [1, false], true],
    // another database's entry keeps only its title (and notes)
    ["a saved entry of another database", { [storageKeys.quickAddState]: entry({ databaseId: "db2", titleId: "Name" }) }, [0, "Plan"], true],
    ["a saved entry older than a day", { [storageKeys.quickAddState]: entry({ timestamp: openedAt - 86_400_001 }) }, [0, ""], true],
    // the sent entry does not come back, and what is typed next is kept
    ["the marker of a submission", { [storageKeys.quickAddState]: entry(), [storageKeys.quickAddCompleted]: "true" }, [0, ""], true],
  ])("with %s", async (_, storage, position, saves) => {
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    localStorage.setItem(storageKeys.cachedSchema, "{");
    const { form } = await openDefault();
    const s = form.getState();
    expect([s.currentPropertyIndex, s.currentFieldValue]).toEqual(position);
    localStorage.removeItem(storageKeys.quickAddState);
    form.edit(position[0] === 0 ? "typed" : true);
    expect(stored(storageKeys.quickAddState)?.databaseId ?? null).toBe(saves ? "db1" : null);
    expect(localStorage.getItem(storageKeys.quickAddCompleted)).toBeNull();
  });
});

describe("the default prompt's submission", () => {
  const timedOut = "Failed to save to Notion: Command 'add_to_notion' timed out after 60000ms";
  const failed = "Failed to save to Notion: Notion API error 400: bad";
  // the core's answer, how long to wait for it, the alert, and whether the
  // page was reported as added
  it.each<[string, unknown, number, string[], boolean, Record<string, string>]>([
    ["an answer", null, 0, [], true, {}],
    ["an answer after the core's whole 15 s and more", late(15_100, null), 15_100, [], true, {}],
    ["an error text", fail("Notion API error 400: bad"), 0, [failed], false, {}],
    // in the opening after a submission as in any other
    ["an error text in the opening after a submission", fail("Notion API error 400: bad"), 0, [failed], false, { [storageKeys.quickAddCompleted]: "true" }],
    ["no answer within 60 s", never, 60_000, [timedOut], false, {}],
  ])("on %s", async (_, reply, wait, alerts, added, storage) => {
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    localStorage.setItem(storageKeys.showNotes, "false");
    const p = await openDefault({ add_to_notion: reply });
    p.form.edit("Plan");
    p.form.next();
    p.form.next();
    p.form.next();
    expect(p.form.getState().submissionStatus).toBe("submitting");
    // pressed again while it runs
    p.form.next();
    await settle(wait);
    expect(p.sent("add_to_notion")).toHaveLength(1);
    expect(p.alerts).toEqual(alerts);
    expect(p.form.getState().submissionStatus).toBe(added ? "submitted" : "idle");
    expect(localStorage.getItem(storageKeys.quickAddCompleted)).toBe(added ? "true" : null);
    // the entry stays for another try until a page was made
    expect(stored(storageKeys.quickAddState)?.propertyValues ?? null).toEqual(added ? null : { Name: "Plan", Done: false, Tags: [] });
    await settle(800);
    expect(p.sent("close_quick_add_window")).toHaveLength(added ? 1 : 0);
  });
});

describe("the minimal prompt's submission", () => {
  it("shows a failure under the field and closes at once after a retry that adds the page", async () => {
    localStorage.setItem(storageKeys.showNotes, "false");
    const p = await openMinimal({ add_to_notion: fail("Notion API error 502: upstream") });
    p.form.edit("Plan");
    for (let i = 0; i < 3; i++) p.form.next();
    await settle();
    expect(p.form.getState().submitError).toBe("Failed to save to Notion: Notion API error 502: upstream");
    expect(p.sent("close_quick_add_window")).toEqual([]);
    expect(p.alerts).toEqual([]);
    p.form.edit(["home"]);
    p.replies.add_to_notion = null;
    p.form.next();
    await settle();
    expect(p.form.getState().submitError).toBeNull();
    expect(p.sent("add_to_notion")[1]).toMatchObject({ properties: { ...title("Plan"), Tags: { multi_select: [{ name: "home" }] } } });
    expect(p.sent("close_quick_add_window")).toHaveLength(1);
  });

  it("sends nothing when no property would reach the page", async () => {
    // a blank number is left out, and there is no title to send
    const noTitle = { properties: { Effort: { type: "number", name: "Effort" } } };
    localStorage.setItem(storageKeys.showNotes, "false");
    const p = await openMinimal({ load_settings: { ...settings, selected_properties: ["Effort"] }, fetch_database_schema: noTitle });
    p.form.next();
    await settle();
    expect(p.form.getState().submitError).toBe("No properties available to display based on selection.");
    expect(p.sent("add_to_notion")).toEqual([]);
  });
});

describe("the default prompt's refresh", () => {
  const fresh = { properties: { ...schema.properties, Due: { type: "date", name: "Due" } } };
  it.each<[string, Replies, string[], string[]]>([
    [
      "takes Notion's list and keeps the step's property",
      { load_settings: { ...settings, selected_properties: ["Tags", "Done", "Due"] }, fetch_database_schema: fresh },
      ["Name", "Done", "Due", "Tags"],
      [],
    ],
    ["falls back to the core's cached list", { fetch_database_schema: fail("offline") }, ["Name", "Done", "Tags"], []],
    [
      "keeps the form as it was when both fail",
      { fetch_database_schema: fail("offline"), fetch_database_schema_cached: { object: "database" } },
      ["Name", "Done", "Tags"],
      ["Failed to refresh schema: Failed to parse schema or no properties found."],
    ],
  ])("%s", async (_, replies, ids, alerts) => {
    const p = await openDefault();
    p.form.next();
    p.form.next();
    p.form.edit(["home"]);
    Object.assign(p.replies, replies);
    void p.form.refresh();
    void p.form.refresh();
    await settle();
    const s = p.form.getState();
    expect([s.databaseSchema.map((x) => x.id), s.databaseSchema[s.currentPropertyIndex]?.id, s.currentFieldValue]).toEqual([ids, "Tags", ["home"]]);
    expect(p.alerts).toEqual(alerts);
    expect(s.isRefreshing).toBe(true);
    await settle(100);
    expect(p.form.getState().isRefreshing).toBe(false);
  });
});

describe("the default prompt's closing", () => {
  it("saves the entry first, and a window that cannot close empties its page once", async () => {
    const p = await openDefault({ close_quick_add_window: fail("no window") });
    p.form.edit("Half");
    localStorage.removeItem(storageKeys.quickAddState);
    await Promise.all([p.form.close(), p.form.close()]);
    expect(stored(storageKeys.quickAddState)).toMatchObject({ propertyValues: { Name: "Half" }, databaseId: "db1" });
    expect([p.sent("close_quick_add_window").length, p.sent("close_window").length, p.blanked()]).toEqual([1, 1, 1]);
    expect(p.form.idle).toBe(false);
    await settle(500);
    expect(p.form.idle).toBe(true);
  });
});

describe("an open prompt at local midnight", () => {
  const dated = {
    properties: { ...schema.properties, Due: { type: "date", name: "Due" }, Start: { type: "date", name: "Start" } },
  };
  const datedSettings = { ...settings, selected_properties: ["Due", "Start"] };
  // Steps: Name, Due, Start. Opened a minute before midnight.
  it.each<[string, typeof openDefault | typeof openMinimal, Action[], Record<string, string>]>([
    ["moves untouched default dates, the shown one too", openDefault, [next], { Due: "2025-03-05", Start: "2025-03-05" }],
    ["keeps a date typed on its step", openDefault, [next, edit("2025-03-10")], { Due: "2025-03-10", Start: "2025-03-05" }],
    ["keeps a date chosen and left", openDefault, [next, edit("2025-03-01"), next], { Due: "2025-03-01", Start: "2025-03-05" }],
    // its dates start empty: a date there was chosen
    ["keeps the minimal prompt's chosen dates", openMinimal, [next, edit("2025-03-04")], { Due: "2025-03-04", Start: "" }],
  ])("%s", async (_, open, actions, dates) => {
    vi.setSystemTime(new Date(2025, 2, 4, 23, 59, 0));
    const p = await open({ load_settings: datedSettings, fetch_database_schema_cached: dated, fetch_database_schema: dated });
    for (const act of actions) act(p.form);
    const stop = watchLocalDay((previous, today) => p.form.rollDay(previous, today));
    await settle(61_000);
    stop();
    const values = valuesWithCurrent(p.form.getState());
    expect({ Due: values.Due ?? "", Start: values.Start ?? "" }).toEqual(dates);
  });
});
