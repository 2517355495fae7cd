import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { de } from "./de";
import { en } from "./en";
import { detectLanguage, detectorTimeoutMs, i18n, initTranslations } from "./index";

type Table = { [key: string]: string | Table };

function flatten(table: Table, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(table)) {
    if (typeof v === "string") out.set(prefix + k, v);
    else for (const [kk, vv] of flatten(v, `${prefix}${k}.`)) out.set(kk, vv);
  }
  return out;
}

const english = flatten(en);
const german = flatten(de);
const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe("translation tables", () => {
  it("hold the same keys, in the four groups", () => {
    expect([...german.keys()].sort()).toEqual([...english.keys()].sort());
    const count = (prefix: string) => [...english.keys()].filter((k) => k.startsWith(prefix)).length;
    expect([english.size, count("landing."), count("settings."), count("quickAdd."), count("common.")]).toEqual([
      180, 4, 117, 55, 4,
    ]);
    expect([count("quickAdd.tutorial."), count("quickAdd.errors.")]).toEqual([8, 9]);
  });

  it("give every key a text, with the same placeholders in both languages", () => {
    for (const [key, text] of english) {
      expect(text.trim(), key).not.toBe("");
      expect(placeholders(german.get(key)!), key).toEqual(placeholders(text));
    }
  });

  it("write the product name in lower case", () => {
    for (const text of [...english.values(), ...german.values()]) expect(text).not.toMatch(/Tallyjot|TALLYJOT/);
  });

  it("has no table entry for the integration subtitle", () => {
    expect(english.has("settings.integrationSubtitle") || german.has("settings.integrationSubtitle")).toBe(false);
  });
});

describe("detectLanguage", () => {
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  type Answer = { value: unknown } | { error: string };
  const internals = (settings: Answer, locale: Answer) => {
    const asked: string[] = [];
    const answer = (a: Answer) => ("error" in a ? Promise.reject(a.error) : Promise.resolve(a.value));
    return {
      asked,
      entry: {
        invoke: ((command: string) => {
          asked.push(command);
          return answer(command === "load_settings" ? settings : locale);
        }) as never,
      },
    };
  };

  it.each<[string, Answer, Answer, string, string[]]>([
    ["saved de", { value: { language: "de" } }, { value: "en" }, "de", ["load_settings"]],
    ["saved en on a German system", { value: { language: "en" } }, { value: "de" }, "en", ["load_settings"]],
    ["nothing saved, German system", { value: { language: "" } }, { value: "de" }, "de", ["load_settings", "get_system_locale"]],
    ["nothing saved, French system", { value: { language: "" } }, { value: "fr" }, "en", ["load_settings", "get_system_locale"]],
    ["unsupported saved value", { value: { language: "fr" } }, { value: "de" }, "de", ["load_settings", "get_system_locale"]],
    ["settings unreadable", { error: "store failed" }, { value: "de" }, "en", ["load_settings"]],
    ["locale unreadable", { value: { language: "" } }, { error: "no locale" }, "en", ["load_settings", "get_system_locale"]],
    ["null snapshot", { value: null }, { value: "de" }, "de", ["load_settings", "get_system_locale"]],
  ])("%s gives %s", async (_, settings, locale, language, asked) => {
    const fake = internals(settings, locale);
    expect(await detectLanguage(fake.entry)).toBe(language);
    expect(fake.asked).toEqual(asked);
  });

  it("falls back to English without the shell's script interface", async () => {
    expect(await detectLanguage(undefined)).toBe("en");
    expect(console.error).toHaveBeenCalledWith("Failed to detect language, falling back to English:", expect.any(Error));
  });

  it("gives up on a core that never answers", async () => {
    vi.useFakeTimers();
    const detected = detectLanguage({ invoke: (() => new Promise(() => {})) as never });
    await vi.advanceTimersByTimeAsync(detectorTimeoutMs);
    expect(await detected).toBe("en");
  });
});

describe("the initialised layer", () => {
  it("starts in the detected language, fills placeholders as typed and falls back to inline defaults", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    window.__TALLYJOT_INTERNALS__ = {
      invoke: ((command: string) =>
        Promise.resolve(command === "load_settings" ? { language: "de" } : "en")) as never,
    };
    const ready = new Promise((done) => i18n.on("initialized", done));
    initTranslations();
    await ready;
    expect(i18n.language).toBe("de");
    expect(i18n.t("settings.databasesFoundCountText", { count: 3 })).toBe("3 Datenbanken gefunden.");
    expect(i18n.t("settings.saveFailedErrorText", { error: "<b>&</b>" })).toBe("Speichern fehlgeschlagen: <b>&</b>");
    const subtitle = "Step-by-step guide to connect your workspace";
    expect(i18n.t("settings.integrationSubtitle", subtitle)).toBe(subtitle);
    await i18n.changeLanguage("en");
    expect(i18n.t("settings.databasesFoundCountText", { count: 3 })).toBe("Found 3 databases.");
    expect(i18n.t("settings.integrationSubtitle", subtitle)).toBe(subtitle);
    vi.restoreAllMocks();
  });
});
