import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Invoke } from "../shell/commands";
import { decideView } from "./setupDecision";

const complete = {
  notion_api_key: "secret",
  notion_database_id: "db",
  selected_properties: ["Name"],
  shortcut: "CommandOrControl+Shift+M",
  prompt_mode: "default",
  setup_completed: true,
};

type Answer = { value: unknown } | { error: string };

function core(answers: Record<string, Answer>): Invoke {
  return ((command: string) => {
    const a = answers[command]!;
    return "error" in a ? Promise.reject(a.error) : Promise.resolve(a.value);
  }) as Invoke;
}

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("decideView", () => {
  it.each<[string, Answer, Answer, string]>([
    ["both say complete", { value: complete }, { value: true }, "settings"],
    ["the core says incomplete", { value: complete }, { value: false }, "landing"],
    ["no property is selected", { value: { ...complete, selected_properties: [] } }, { value: true }, "landing"],
    ["the prompt style is empty", { value: { ...complete, prompt_mode: "" } }, { value: true }, "landing"],
    ["the settings cannot be read", { error: "store unavailable" }, { value: true }, "landing"],
    ["the core cannot be asked", { value: complete }, { error: "no such command" }, "landing"],
    ["the snapshot is null", { value: null }, { value: true }, "landing"],
  ])("%s: %s", async (_, settings, setup, view) => {
    expect(await decideView(core({ load_settings: settings, is_setup_completed: setup }))).toBe(view);
  });

  it("logs the decision without the key", async () => {
    const lines: unknown[][] = [];
    vi.mocked(console.log).mockImplementation((...args) => void lines.push(args));
    await decideView(core({ load_settings: { value: complete }, is_setup_completed: { value: true } }));
    expect(lines).toContainEqual(["Setup check: view:", "settings"]);
    expect(JSON.stringify(lines)).not.toContain("secret");
  });
});
