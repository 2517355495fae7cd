// A screenshot of every screen of both windows, in both themes and both
// languages, into the screenshot folder, for a person to look over. Each
// walk also checks that it reached the screen it names.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { defaultSize, minimalSize, promptCore, wizardSaves } from "./fixtures";
import { coreReplies, pagesSuite, screenshotDir, type OpenedPage, type Reply } from "./harness";

const suite = pagesSuite();

const combinations = [
  ["light", "en"],
  ["dark", "en"],
  ["light", "de"],
  ["dark", "de"],
] as const;

const schema = {
  object: "database",
  properties: {
    Name: { id: "title", type: "title", name: "Name", title: {} },
    Due: { id: "d1", type: "date", name: "Due", date: {} },
    Labels: {
      id: "l1",
      type: "multi_select",
      name: "Labels",
      multi_select: { options: ["home", "work", "errand"].map((name, i) => ({ id: `l${i}`, name, color: ["blue", "red", "green"][i] })) },
    },
    Owner: { id: "u1", type: "people", name: "Owner", people: {} },
    Files: { id: "f1", type: "files", name: "Files", files: {} },
  },
};

function settingsReplies(language: string): Record<string, Reply> {
  return {
    ...coreReplies(false, language),
    get_current_language: { value: language },
    fetch_notion_databases: { value: [{ id: "db1", title: "Inbox" }, { id: "db2", title: "Reading list" }] },
    fetch_database_schema: { value: schema },
    ...wizardSaves,
  };
}

function promptReplies(style: string, language: string): Record<string, Reply> {
  return {
    ...promptCore(schema, { promptMode: style, selected: ["Due", "Labels", "Owner"], language }),
    fetch_workspace_users: {
      value: { results: [{ object: "user", id: "p1", type: "person", name: "Ada Lovelace", avatar_url: "https://avatars.invalid/ada.png" }] },
    },
  };
}

// a walk through many screens takes longer than one test usually may
const walkMs = 120000;

const storageFor = (theme: string) => ({ "tallyjot-dark-mode": String(theme === "dark") });

async function shot(p: OpenedPage, name: string) {
  // entrance animations and slides settle
  await p.settle(700);
  await p.page.screenshot({ path: join(screenshotDir, name) });
}

describe("every screen", () => {
  it.each(combinations)("the settings window, %s, %s", async (theme, language) => {
    const p = await suite.open("/", { replies: settingsReplies(language), storage: storageFor(theme) });
    await p.page.setViewportSize({ width: 620, height: 640 });
    p.page.setDefaultTimeout(8000);
    const name = (screen: string) => `screen-settings-${screen}-${theme}-${language}.png`;
    const step = (n: number) => p.page.locator(`[data-step="${n}"]`).waitFor();
    const primary = p.page.getByTestId("primary-button");

    await p.page.getByRole("button", { name: /^(Let's start|Los geht's)$/ }).waitFor();
    await p.settle(800);
    await shot(p, name("landing"));
    await p.page.getByRole("button", { name: /^(Let's start|Los geht's)$/ }).click();
    await step(0);
    await p.page.getByTestId("api-key-input").fill("secret_0123456789");
    await shot(p, name("0-key"));
    await primary.click();
    await step(1);
    await shot(p, name("1-database"));
    await primary.click();
    await step(2);
    await p.page.locator("[data-testid=property-Labels]").click();
    await shot(p, name("2-properties"));
    await primary.click();
    await step(3);
    await shot(p, name("3-shortcut"));
    await primary.click();
    await step(4);
    await shot(p, name("4-style"));
    await primary.click();
    await step(5);
    const tabs = p.page.getByRole("tab");
    expect(await tabs.count()).toBe(3);
    for (const [i, tab] of ["general", "connection", "appearance"].entries()) {
      await tabs.nth(i).click();
      await shot(p, name(`5-overview-${tab}`));
    }
    expect(await p.page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe(theme === "dark" ? "dark" : null);
    await p.close();
  }, walkMs);

  it.each(combinations)("the default prompt, %s, %s", async (theme, language) => {
    const p = await suite.open("/?window=quick-add", {
      replies: promptReplies("default", language),
      storage: storageFor(theme),
      viewport: defaultSize,
    });
    p.page.setDefaultTimeout(8000);
    const name = (screen: string) => `screen-default-${screen}-${theme}-${language}.png`;
    const label = p.page.getByTestId("step-label");
    const next = p.page.getByRole("button", { name: /^(Next|Weiter)$/ });
    await p.page.getByTestId("step-input").fill("Buy milk");
    await shot(p, name("1-title"));
    await next.click();
    await label.filter({ hasText: "2/5" }).waitFor();
    await shot(p, name("2-date"));
    await next.click();
    await label.filter({ hasText: "3/5" }).waitFor();
    await shot(p, name("3-labels"));
    await next.click();
    await label.filter({ hasText: "4/5" }).waitFor();
    await p.page.getByRole("button", { name: /Ada Lovelace/ }).waitFor();
    await shot(p, name("4-people"));
    await next.click();
    await label.filter({ hasText: "5/5" }).waitFor();
    await shot(p, name("5-notes"));
    await p.close();
  }, walkMs);

  it.each(combinations)("the minimal prompt, %s, %s", async (theme, language) => {
    const p = await suite.open("/?window=quick-add", {
      replies: promptReplies("minimal", language),
      storage: storageFor(theme),
      viewport: minimalSize,
    });
    p.page.setDefaultTimeout(8000);
    const name = (screen: string) => `screen-minimal-${screen}-${theme}-${language}.png`;
    const next = p.page.getByRole("button", { name: /^(Next|Weiter)$/ });
    await p.page.getByTestId("step-input").fill("Buy milk");
    await shot(p, name("1-title"));
    await next.click();
    await p.page.getByTestId("date-panel").waitFor();
    await shot(p, name("2-date"));
    await next.click();
    const list = p.page.getByRole("combobox", { name: "Labels" });
    await list.waitFor();
    await shot(p, name("3-labels"));
    await list.click();
    await p.page.getByRole("option").first().waitFor();
    await shot(p, name("3-labels-open"));
    await p.page.keyboard.press("Escape");
    await next.click();
    await p.page.getByRole("button", { name: /Ada Lovelace/ }).waitFor();
    await shot(p, name("4-people"));
    await next.click();
    await p.page.getByTestId("minimal-prompt").getByText(/Notes|Notizen/).first().waitFor();
    await shot(p, name("5-notes"));
    await p.close();
  }, walkMs);
});
