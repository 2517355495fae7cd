// axe-core's WCAG 2.0 and 2.1 A and AA rules on every screen of both
// windows, in both themes and both languages: no violation anywhere.
import { createRequire } from "node:module";
import { describe, expect, it } from "vitest";
import { defaultSize, minimalSize, promptCore, titleDueAndPriority, wizardSaves } from "./fixtures";
import { coreReplies, pagesSuite, type OpenedPage, type Reply, type ShellSetup } from "./harness";

const suite = pagesSuite();
const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

const schema = {
  object: "database",
  properties: {
    ...titleDueAndPriority,
    Labels: {
      id: "l1",
      type: "multi_select",
      name: "Labels",
      multi_select: { options: ["home", "work", "errand"].map((name, i) => ({ id: `l${i}`, name, color: ["blue", "red", "gray"][i] })) },
    },
    Owner: { id: "u1", type: "people", name: "Owner", people: {} },
    Files: { id: "f1", type: "files", name: "Files", files: {} },
  },
};

function settingsReplies(language: string, complete: boolean): Record<string, Reply> {
  const base = coreReplies(complete, language);
  const settings = (base.load_settings as { value: object }).value;
  return {
    ...base,
    load_settings: { value: { ...settings, selected_properties: complete ? ["Name", "Labels"] : [] } },
    get_current_language: { value: language },
    fetch_notion_databases: { value: [{ id: "db1", title: "Inbox" }, { id: "db2", title: "Reading list" }] },
    fetch_database_schema: { value: schema },
    test_notion_api: { error: "API token is invalid." },
    ...wizardSaves,
    is_autostart_enabled: { value: false },
  };
}

function promptReplies(style: string, language: string, tutorialSeen = true): Record<string, Reply> {
  return {
    ...promptCore(schema, { promptMode: style, selected: ["Due", "Priority", "Labels", "Owner"], language, tutorialSeen }),
    fetch_workspace_users: {
      value: { results: [{ object: "user", id: "p1", type: "person", name: "Ada Lovelace", avatar_url: "https://avatars.invalid/ada.png" }] },
    },
    set_tutorial_seen: { value: null },
    add_to_notion: { error: "Notion API error 400: Due is not a property" },
  };
}

// a walk to a screen on a loaded machine takes longer than a test usually may
const walkMs = 120000;

type Walk = (p: OpenedPage) => Promise<void>;
interface Screen {
  name: string;
  window: "settings" | "default" | "minimal";
  complete?: boolean;
  tutorial?: boolean;
  schemaError?: boolean;
  walk: Walk;
}

const next = (p: OpenedPage) => p.page.getByRole("button", { name: /^(Next|Weiter)$/ }).click();
const primary = (p: OpenedPage) => p.page.getByTestId("primary-button").click();
const step = (p: OpenedPage, n: number) => p.page.locator(`[data-step="${n}"]`).waitFor();
const label = (p: OpenedPage, text: string) => p.page.getByTestId("step-label").filter({ hasText: text }).waitFor();

// each walk goes on from the one before it
const chain = (...walks: Walk[]): Walk => async (p) => {
  for (const w of walks) await w(p);
};

const landing: Walk = (p) => p.page.locator(".start-button").waitFor();
const keyStep: Walk = chain(landing, async (p) => {
  await p.page.locator(".start-button").click();
  await step(p, 0);
  await p.page.getByTestId("api-key-input").fill("secret_0123456789");
});
const databaseStep = chain(keyStep, async (p) => {
  await primary(p);
  await step(p, 1);
});
const propertiesStep = chain(databaseStep, async (p) => {
  await primary(p);
  await step(p, 2);
  await p.page.getByTestId("property-Labels").getByRole("checkbox").waitFor();
});
const shortcutStep = chain(propertiesStep, async (p) => {
  await p.page.getByTestId("property-Labels").click();
  await primary(p);
  await step(p, 3);
});
const styleStep = chain(shortcutStep, async (p) => {
  await primary(p);
  await step(p, 4);
});
const overview = chain(styleStep, async (p) => {
  await primary(p);
  await p.page.getByTestId("overview").waitFor();
});
const tab = (n: number): Walk => async (p) => {
  await p.page.getByRole("tab").nth(n).click();
};

const promptTitle: Walk = (p) => p.page.getByTestId("step-input").waitFor();
const defaultStep = (n: number): Walk => async (p) => {
  await promptTitle(p);
  await p.page.getByTestId("step-input").fill("Buy milk");
  for (let i = 1; i < n; i++) {
    await next(p);
    await label(p, `${i + 1}/6`);
  }
};
const minimalStep = (n: number): Walk => async (p) => {
  await promptTitle(p);
  await p.page.getByTestId("step-input").fill("Buy milk");
  for (let i = 1; i < n; i++) await next(p);
};

// From the title, Next until `target` shows: the prompts order their steps
// by their own rules.
const stepTo = (target: (p: OpenedPage) => ReturnType<OpenedPage["page"]["locator"]>): Walk => async (p) => {
  await promptTitle(p);
  await p.page.getByTestId("step-input").fill("Buy milk");
  for (let i = 0; i < 8 && !(await target(p).isVisible()); i++) {
    await next(p);
    await p.settle(300);
  }
  await target(p).waitFor();
};

const screens: Screen[] = [
  { name: "landing", window: "settings", walk: landing },
  { name: "wizard: key", window: "settings", walk: keyStep },
  {
    name: "wizard: key, guide open",
    window: "settings",
    walk: chain(keyStep, async (p) => {
      await p.page.getByTestId("integration-guide").getByRole("button").first().click();
      await p.page.getByTestId("guide-backdrop").waitFor();
    }),
  },
  {
    name: "wizard: key, error line",
    window: "settings",
    walk: chain(keyStep, async (p) => {
      await p.page.getByRole("button", { name: /^(Test Connection|Verbindung testen)$/ }).click();
      await p.page.getByTestId("error-line").waitFor();
    }),
  },
  { name: "wizard: database", window: "settings", walk: databaseStep },
  { name: "wizard: properties", window: "settings", walk: propertiesStep },
  { name: "wizard: shortcut", window: "settings", walk: shortcutStep },
  {
    name: "wizard: shortcut, key menu",
    window: "settings",
    walk: chain(shortcutStep, async (p) => {
      await p.page.getByTestId("shortcut-key").click();
      await p.page.getByRole("option").first().waitFor();
    }),
  },
  { name: "wizard: prompt style, success line", window: "settings", walk: styleStep },
  { name: "overview: setup complete", window: "settings", walk: overview },
  { name: "overview: connection", window: "settings", walk: chain(overview, tab(1)) },
  { name: "overview: appearance", window: "settings", walk: chain(overview, tab(2)) },
  { name: "overview: general, later opening", window: "settings", complete: true, walk: (p) => p.page.getByTestId("overview").waitFor() },
  {
    name: "overview: language menu",
    window: "settings",
    complete: true,
    walk: async (p) => {
      await p.page.getByTestId("language-select").click();
      await p.page.getByRole("option").first().waitFor();
    },
  },
  {
    name: "overview: editing the shortcut",
    window: "settings",
    complete: true,
    walk: async (p) => {
      await p.page.getByTestId("overview").getByRole("button", { name: /^(Edit|Bearbeiten)$/ }).click();
      await step(p, 3);
    },
  },
  { name: "default: title", window: "default", walk: promptTitle },
  { name: "default: date", window: "default", walk: defaultStep(2) },
  { name: "default: select", window: "default", walk: defaultStep(3) },
  { name: "default: tags", window: "default", walk: defaultStep(4) },
  { name: "default: notes", window: "default", walk: defaultStep(6) },
  { name: "default: people", window: "default", walk: stepTo((p) => p.page.getByRole("button", { name: /Ada Lovelace/ })) },
  {
    name: "default: tutorial",
    window: "default",
    tutorial: true,
    walk: async (p) => {
      await p.advance(1000);
      await p.page.getByTestId("tutorial").waitFor();
    },
  },
  { name: "default: setup error", window: "default", schemaError: true, walk: (p) => p.page.getByTestId("quick-add-error").waitFor() },
  { name: "minimal: title", window: "minimal", walk: promptTitle },
  { name: "minimal: date", window: "minimal", walk: chain(minimalStep(2), (p) => p.page.getByTestId("date-panel").waitFor()) },
  { name: "minimal: select", window: "minimal", walk: stepTo((p) => p.page.getByRole("button", { name: "Low" })) },
  { name: "minimal: tags", window: "minimal", walk: stepTo((p) => p.page.getByRole("combobox")) },
  {
    name: "minimal: tags, list open",
    window: "minimal",
    walk: chain(
      stepTo((p) => p.page.getByRole("combobox")),
      async (p) => {
        await p.page.getByRole("combobox").click();
        await p.page.getByRole("option").first().waitFor();
      },
    ),
  },
  {
    name: "minimal: people",
    window: "minimal",
    walk: stepTo((p) => p.page.getByRole("button", { name: /Ada Lovelace/ })),
  },
  {
    name: "minimal: notes, add failed",
    window: "minimal",
    walk: chain(minimalStep(6), async (p) => {
      await p.page.keyboard.press("Control+Enter");
      await p.page.getByTestId("submit-error").waitFor();
    }),
  },
  { name: "minimal: setup error", window: "minimal", schemaError: true, walk: (p) => p.page.getByTestId("minimal-error").waitFor() },
];

const combinations = [
  ["light", "en"],
  ["dark", "en"],
  ["light", "de"],
  ["dark", "de"],
] as const;

const rows = screens.flatMap((screen) => combinations.map(([theme, language]) => ({ screen, theme, language })));

function setupFor(screen: Screen, theme: string, language: string): ShellSetup {
  const storage = { "tallyjot-dark-mode": String(theme === "dark") };
  if (screen.window === "settings") return { replies: settingsReplies(language, screen.complete ?? false), storage };
  const replies = promptReplies(screen.window, language, !screen.tutorial);
  if (screen.schemaError) {
    delete replies.fetch_database_schema_cached;
    replies.fetch_database_schema = { error: "Invalid API key" };
  }
  const viewport = screen.window === "default" ? defaultSize : minimalSize;
  return { replies, storage, viewport };
}

interface Found {
  id: string;
  nodes: string[];
}

// The violations of the WCAG 2.0 and 2.1 A and AA rules on the page as it is.
async function violations(p: OpenedPage): Promise<Found[]> {
  await p.page.addScriptTag({ path: axePath });
  return p.page.evaluate(async () => {
    const axe = (window as unknown as { axe: typeof import("axe-core") }).axe;
    const result = await axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
      resultTypes: ["violations"],
    });
    return result.violations.map((v) => ({
      id: v.id,
      nodes: v.nodes.map((n) => `${n.target.join(" ")}: ${n.failureSummary?.split("\n").slice(1).join(" ").trim()}`),
    }));
  });
}

describe("WCAG 2.1 AA on every screen", () => {
  it.each(rows)("$screen.name, $theme, $language", async ({ screen, theme, language }) => {
    const path = screen.window === "settings" ? "/" : "/?window=quick-add";
    const p = await suite.open(path, setupFor(screen, theme, language));
    p.page.setDefaultTimeout(8000);
    if (screen.window === "settings") await p.page.setViewportSize({ width: 620, height: 640 });
    await screen.walk(p);
    // entrance animations and slides end, so that colours are the final ones
    await p.settle(700);
    expect(await violations(p)).toEqual([]);
    await p.close();
  }, walkMs);
});
