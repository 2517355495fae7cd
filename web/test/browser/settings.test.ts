// The settings window in Chromium: the landing page, the wizard, the
// overview and the page events, against a stand-in core.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { wizardSaves } from "./fixtures";
import { alphaAt, contrasts, coreReplies, pagesSuite, screenshotDir, type OpenedPage, type Reply } from "./harness";

const suite = pagesSuite();

// The settings window is 620 by 640.
async function open(setup: Parameters<typeof suite.open>[1]): Promise<OpenedPage> {
  const p = await suite.open("/", setup);
  await p.page.setViewportSize({ width: 620, height: 640 });
  p.page.setDefaultTimeout(8000);
  return p;
}

const shot = (p: OpenedPage, name: string) => p.page.screenshot({ path: join(screenshotDir, name) });

const wizardReplies: Record<string, Reply> = {
  ...coreReplies(false),
  test_notion_api: { value: "Notion API connection successful" },
  fetch_notion_databases: {
    value: [
      { id: "db-z", title: "Zeta" },
      { id: "db-a", title: "alpha" },
      { id: "db-b", title: "Beta" },
    ],
  },
  ...wizardSaves,
};

const stepTitle = (p: OpenedPage) => p.page.locator(".step-title").first();
const noDebugLines = (names: string[]) => names.filter((n) => n !== "load_settings" && n !== "is_setup_completed");

describe("a first-time user", () => {
  it("walks from the landing page through the wizard, and each step sends its command", async () => {
    const p = await open({ replies: wizardReplies });
    const start = p.page.getByRole("button", { name: "Let's start" });
    await start.waitFor();
    // the entrance animations end after 1.2 s
    await p.settle(1200);
    await shot(p, "landing-ready.png");
    const box = (await start.boundingBox())!;
    // off centre, inside the pill's rounded end
    const click = { x: Math.round(box.x + box.width - 20), y: Math.round(box.y + box.height / 2) };
    await p.page.mouse.click(click.x, click.y);
    const circle = p.page.getByTestId("circle-reveal");
    await circle.waitFor({ state: "attached" });
    // a second press during the reveal moves nothing
    await p.page.mouse.click(Math.round(box.x + 20), click.y);
    const centre = await circle.evaluate((el) => ({
      left: parseFloat((el as HTMLElement).style.left) + 50,
      top: parseFloat((el as HTMLElement).style.top) + 50,
    }));
    expect(centre).toEqual({ left: click.x, top: click.y });

    // step 0
    await p.page.getByTestId("settings-page").waitFor();
    expect(await stepTitle(p).textContent()).toBe("Connect to Notion");
    expect(await p.page.locator(".modern-titlebar-text").textContent()).toBe("Setup");
    const key = p.page.getByTestId("api-key-input");
    expect(await key.getAttribute("type")).toBe("password");
    await key.fill("secret_0123456789abcdef");
    await p.page.getByRole("button", { name: "Test Connection" }).click();
    await p.page.getByTestId("step-scroll").getByText("Notion API connection successful!").waitFor();
    await p.page.getByText("How to set up Notion integration").click();
    const link = p.page.getByRole("link", { name: /profile\/integrations/ });
    expect(await link.getAttribute("target")).toBe("_blank");
    // Enter inside the open guide does nothing
    await p.page.getByText("Follow these steps").evaluate((el) =>
      el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true })),
    );
    await p.advance(1000);
    expect((await p.commands()).some((c) => c.name === "fetch_notion_databases")).toBe(false);
    await p.page.keyboard.press("Escape");
    await p.page.getByTestId("guide-backdrop").waitFor({ state: "detached" });
    await p.settle(400);
    await shot(p, "wizard-step0.png");
    await key.press("Enter");

    // step 1: sorted, the first one chosen
    await p.page.getByText("Select Database").waitFor();
    expect(await p.page.locator(".database-title").allTextContents()).toEqual(["alpha", "Beta", "Zeta"]);
    expect(await p.page.locator(".database-card.selected .database-title").textContent()).toBe("alpha");
    await p.page.getByText("Beta", { exact: true }).click();
    await p.settle(500);
    await shot(p, "wizard-step1.png");
    await p.page.getByRole("button", { name: "Next" }).click();

    // step 2: the title is fixed and chosen, Files cannot be chosen
    await p.page.getByText("Select Properties").waitFor();
    expect(await p.page.getByText("4 property(ies) available").count()).toBe(1);
    const ids = await p.page.locator("[data-testid^=property-]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-testid")));
    expect(ids).toEqual(["property-Name", "property-Due", "property-Files", "property-Tags"]);
    await p.page.getByTestId("property-Name").click();
    await p.page.getByTestId("property-Files").click();
    await p.page.getByTestId("property-Tags").click();
    await p.page.getByTestId("property-Due").click();
    await shot(p, "wizard-step2.png");
    await p.page.getByRole("button", { name: "Next" }).click();

    // step 3: Alt added after Ctrl and Shift, Ctrl removed, key K
    await p.page.getByText("Configure Shortcut").waitFor();
    expect(await p.page.getByTestId("shortcut-text").textContent()).toBe("Ctrl + Shift + M");
    await p.page.getByRole("button", { name: "Alt" }).click();
    await p.page.getByRole("button", { name: "Ctrl" }).click();
    await p.page.getByTestId("shortcut-key").click();
    await p.page.getByRole("option", { name: "K", exact: true }).click();
    expect(await p.page.getByTestId("shortcut-text").textContent()).toBe("Shift + Alt + K");
    await p.settle(400);
    await shot(p, "wizard-step3.png");
    await p.page.getByRole("button", { name: "Next" }).click();

    // step 4: the look changes at once, the style on Finish
    await p.page.getByText("Select Prompt Style").waitFor();
    await p.page.getByTestId("prompt-style-minimal").click();
    await p.page.getByRole("radio", { name: "Red" }).click();
    await p.page.getByRole("radio", { name: "Dark" }).click();
    await p.page.getByRole("switch").click();
    const look = await p.page.evaluate(() => ({
      accent: document.documentElement.style.getPropertyValue("--primary-button-bg"),
      theme: document.documentElement.getAttribute("data-theme"),
      stored: [
        localStorage.getItem("tallyjot-accent"),
        localStorage.getItem("tallyjot-dark-mode"),
        localStorage.getItem("tallyjot-show-notes"),
      ],
    }));
    expect(look).toEqual({ accent: "#e74c3c", theme: "dark", stored: ["#e74c3c", "true", "false"] });
    await p.settle(400);
    await shot(p, "wizard-step4-dark.png");
    await p.page.getByRole("button", { name: "Finish" }).click();

    await p.page.getByText("Setup Complete!").waitFor();
    expect(await p.page.locator(".modern-titlebar-text").textContent()).toBe("Settings");
    // reached through the wizard: no edit buttons until the next load
    expect(await p.page.getByRole("button", { name: "Edit" }).count()).toBe(0);

    const sent = (await p.commands()).filter((c) => noDebugLines([c.name]).length && c.name !== "is_autostart_enabled");
    expect(sent).toEqual([
      { name: "test_notion_api", args: { apiKey: "secret_0123456789abcdef" } },
      { name: "fetch_notion_databases", args: { apiKey: "secret_0123456789abcdef" } },
      { name: "save_settings", args: { apiKey: "secret_0123456789abcdef", databaseId: "db-b", databaseTitle: "Beta" } },
      { name: "fetch_database_schema", args: { apiKey: "secret_0123456789abcdef", databaseId: "db-b" } },
      { name: "save_selected_properties", args: { properties: ["Name", "Tags", "Due"] } },
      { name: "save_shortcut_config", args: { shortcut: "Shift+Alt+K" } },
      { name: "update_shortcut", args: { shortcut: "Shift+Alt+K" } },
      { name: "save_prompt_mode_setting", args: { promptMode: "minimal" } },
      // the overview's line on which route holds the shortcut
      { name: "get_shortcut_route" },
    ]);
    expect(p.console.join("\n")).not.toContain("secret_0123456789abcdef");
    await p.close();
    // the whole wizard: longer than one step may take on a loaded machine
  }, 120000);

  it("shows a failing command's lead text with the core's text, in the page's language", async () => {
    const p = await open({
      replies: { ...wizardReplies, ...coreReplies(false, "de"), test_notion_api: { error: "API token is invalid." } },
    });
    await p.page.getByRole("button", { name: "Los geht's" }).waitFor();
    expect(await p.page.locator(".title").allTextContents()).toEqual(["DEIN", "tallyjot", "mit nur einem Tastendruck"]);
    await p.page.getByRole("button", { name: "Los geht's" }).click();
    await p.page.getByTestId("api-key-input").fill("secret_x");
    await p.page.getByRole("button", { name: "Verbindung testen" }).click();
    const line = p.page.getByTestId("error-line");
    await line.waitFor();
    expect(await line.textContent()).toBe("API-Test fehlgeschlagen: API token is invalid.");
    expect(await stepTitle(p).textContent()).toBe("Mit Notion verbinden");
    await p.close();
  });
});

const completeReplies: Record<string, Reply> = {
  ...wizardReplies,
  ...coreReplies(true),
  is_autostart_enabled: { value: false },
  toggle_autostart: { value: true },
  update_tray_autostart_status: { value: null },
  save_language_setting: { value: null },
  open_quick_add_prompt: { value: null },
  get_shortcut_route: { value: { route: "gnome_binding", command: "/usr/bin/tallyjot --quick-add" } },
};

describe("the overview", () => {
  it("edits and saves each setting, then hides the window and opens the prompt", async () => {
    const p = await open({
      replies: { ...completeReplies, load_settings: { value: { ...(coreReplies(true).load_settings as { value: object }).value, notion_api_key: "secret_" + "k".repeat(39) + "WXYZ", selected_properties: ["Name", "Files", "Gone", "Tags"] } } },
      visible: true,
    });
    await p.page.getByTestId("overview").waitFor();
    expect(await p.page.locator(".modern-titlebar-text").textContent()).toBe("Settings");
    expect(await p.page.getByTestId("overview-shortcut").textContent()).toBe("Ctrl + Shift + M");
    await p.settle(300);
    await shot(p, "overview-light.png");

    await p.page.getByRole("tab", { name: "Connection" }).click();
    expect(await p.page.getByTestId("masked-key").textContent()).toBe("*".repeat(16) + "WXYZ");
    expect(await p.page.getByTestId("overview-database").textContent()).toBe("Inbox");
    // Name and Tags: Files is not supported, Gone no longer exists
    await p.page.getByTestId("overview-properties").getByText("2").waitFor();

    await p.page.getByRole("tab", { name: "Appearance" }).click();
    await p.page.getByTestId("overview-style-minimal").click();
    await p.page.getByTestId("step-scroll").getByText("Saved!").waitFor();
    await p.page.getByRole("radio", { name: "Dark" }).click();
    await p.page.getByRole("switch", { name: "Quick add window stays above all other windows" }).click();
    await p.page.getByRole("switch", { name: "Quick add window can go behind other windows" }).waitFor();
    expect(await p.page.evaluate(() => localStorage.getItem("tallyjot-always-on-top"))).toBe("false");
    await p.settle(300);
    await shot(p, "overview-dark.png");

    await p.page.getByRole("tab", { name: "General" }).click();
    await p.page.getByRole("switch", { name: "Automatic start at login disabled" }).click();
    await p.page.getByTestId("step-scroll").getByText(/^Autostart enabled!/).waitFor();

    await p.page.getByRole("button", { name: "Edit" }).click();
    await p.page.getByText("Configure Shortcut").waitFor();
    expect(await p.page.getByRole("button", { name: "Back", exact: true }).count()).toBe(0);
    await p.page.getByRole("button", { name: "Meta" }).click();
    await p.page.getByRole("button", { name: "Save" }).click();
    await p.page.getByTestId("overview").waitFor();
    expect(await p.page.getByTestId("overview-shortcut").textContent()).toBe("Ctrl + Shift + Meta + M");

    await p.page.getByTestId("language-select").click();
    await p.page.getByRole("option", { name: "🇩🇪 Deutsch" }).click();
    await p.page.getByTestId("step-scroll").getByText("Sprache erfolgreich geändert!").waitFor();
    expect(await p.page.locator(".modern-titlebar-text").textContent()).toBe("Einstellungen");
    // the German keyboard's name for Ctrl
    expect(await p.page.getByTestId("overview-shortcut").textContent()).toBe("Strg + Shift + Meta + M");

    await p.page.getByTestId("overview-save").click();
    await p.waitForCalls("open_quick_add_prompt", 1);
    const sent = (await p.commands()).filter(
      (c) =>
        !["load_settings", "is_setup_completed", "is_autostart_enabled", "fetch_database_schema", "get_shortcut_route"].includes(
          c.name,
        ),
    );
    expect(sent).toEqual([
      { name: "save_prompt_mode_setting", args: { promptMode: "minimal" } },
      { name: "toggle_autostart" },
      { name: "update_tray_autostart_status" },
      { name: "save_shortcut_config", args: { shortcut: "CommandOrControl+Shift+Meta+M" } },
      { name: "update_shortcut", args: { shortcut: "CommandOrControl+Shift+Meta+M" } },
      { name: "save_language_setting", args: { language: "de" } },
      { name: "open_quick_add_prompt" },
    ]);
    expect((await p.windowOps()).at(-1)).toBe("hide");
    await p.close();
  });

  it("says under the shortcut what holds it, and what to bind when nothing does", async () => {
    const route = (answer: object, language = "en") =>
      open({ replies: { ...completeReplies, ...coreReplies(true, language), get_shortcut_route: { value: answer } }, visible: true });
    let p = await route({ route: "gnome_binding", command: "/usr/bin/tallyjot --quick-add" });
    expect(await p.page.getByTestId("overview-shortcut-route").textContent()).toBe(
      "Held by a GNOME custom shortcut; it works in every window.",
    );
    await p.close();
    p = await route({ route: "none", command: "'/home/ann/my builds/tallyjot' --quick-add" }, "de");
    expect(await p.page.getByTestId("overview-shortcut-route").textContent()).toBe(
      "Nicht aktiv: Die Arbeitsumgebung hat es nicht gewährt. Belege stattdessen '/home/ann/my builds/tallyjot' --quick-add in den Tastatureinstellungen deiner Arbeitsumgebung.",
    );
    await p.close();
  });

  it("names the Ctrl key Strg in the German shortcut step", async () => {
    const p = await open({ replies: { ...completeReplies, ...coreReplies(true, "de") }, visible: true });
    await p.page.getByTestId("overview").waitFor();
    await p.page.getByRole("button", { name: "Bearbeiten" }).click();
    await p.page.getByText("Tastenkürzel konfigurieren").waitFor();
    expect(await p.page.getByTestId("shortcut-text").textContent()).toBe("Strg + Shift + M");
    expect(await p.page.locator(".modifier-chip").allTextContents()).toEqual(["Strg", "Alt", "Shift", "Meta"]);
    // the chip still stands for Ctrl in the stored text
    await p.page.getByRole("button", { name: "Strg" }).click();
    await p.page.getByRole("button", { name: "Strg" }).click();
    await p.page.getByRole("button", { name: "Speichern" }).click();
    await p.waitForCalls("save_shortcut_config", 1);
    expect((await p.calls()).find((c) => c.name === "save_shortcut_config")?.args).toEqual({ shortcut: "Shift+CommandOrControl+M" });
    await p.close();
  });

  it("returns to the wizard's first step on a reset and reloads on focus", async () => {
    const p = await open({ replies: completeReplies, visible: true });
    await p.page.getByTestId("overview").waitFor();
    await p.page.getByRole("tab", { name: "General" }).waitFor();
    const loads = (await p.calls()).filter((c) => c.name === "load_settings").length;

    // the quick-add window's focus reloads the page as well
    await p.emit("focus-changed", true, "quick-add");
    await p.waitForCalls("load_settings", loads + 1);

    await p.setReply("load_settings", coreReplies(false).load_settings!);
    await p.emit("settings-reset", null);
    await p.page.getByText("Connect to Notion").waitFor();
    expect(await p.page.locator(".modern-titlebar-text").textContent()).toBe("Setup");
    expect(await p.page.getByTestId("api-key-input").inputValue()).toBe("");
    await p.close();
  });
});

// Whether the element is what the user sees at its centre and towards its
// four corners (a quarter in, inside rounded ends): nothing is drawn over it.
const onTop = (locator: ReturnType<OpenedPage["page"]["locator"]>) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const [x1, x2, y1, y2] = [r.left + r.width / 4, r.right - r.width / 4, r.top + r.height / 4, r.bottom - r.height / 4];
    const points = [[r.left + r.width / 2, r.top + r.height / 2], [x1, y1], [x2, y1], [x1, y2], [x2, y2]];
    return points.every(([x, y]) => {
      const top = document.elementFromPoint(x!, y!);
      return top !== null && el.contains(top);
    });
  });

async function startWizard(replies: Record<string, Reply>) {
  const p = await open({ replies });
  await p.page.getByRole("button", { name: /^(Let's start|Los geht's)$/ }).click();
  await p.page.getByTestId("settings-page").waitFor();
  return p;
}

// The bottom of the area the steps scroll in, and the top of what floats
// over the window's bottom.
async function scrollBottomAndButtonsTop(p: OpenedPage, buttons: string) {
  const area = (await p.page.getByTestId("step-scroll").boundingBox())!;
  const bar = (await p.page.locator(buttons).boundingBox())!;
  return [area.y + area.height, bar.y];
}

describe("a settings window never shown", () => {
  it("takes the overview's place at once, though it draws no frame to end the key step's exit in", async () => {
    const p = await open({ replies: completeReplies, hidden: true });
    await p.page.getByTestId("settings-page").waitFor({ state: "attached" });
    await p.advance(2000);
    const steps = await p.page.locator("[data-step]").evaluateAll((els) => els.map((e) => e.getAttribute("data-step")));
    expect(steps).toEqual(["5"]);
  });
});

describe("what the user must see", () => {
  it("the integration guide opens on step 0 as the centred overlay above its backdrop", async () => {
    const p = await startWizard(wizardReplies);
    await p.page.getByText("How to set up Notion integration").click();
    const guide = p.page.getByTestId("integration-guide");
    await p.page.getByText("Follow these steps").waitFor();
    await p.settle(500);
    await shot(p, "wizard-step0-guide.png");
    expect(await onTop(guide)).toBe(true);
    expect(await onTop(p.page.getByText("Follow these steps"))).toBe(true);
    const box = (await guide.boundingBox())!;
    expect([Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2), Math.round(box.width)]).toEqual([
      310,
      320,
      558,
    ]);
    // the backdrop covers the whole window, the button bar too
    const bar = (await p.page.locator(".floating-buttons-wrapper").boundingBox())!;
    const covered = await p.page.evaluate(
      (points) => points.map(([x, y]) => document.elementFromPoint(x!, y!)?.getAttribute("data-testid") ?? null),
      [
        [3, 3],
        [616, 636],
        [bar.x + bar.width / 2, bar.y + bar.height / 2],
      ],
    );
    expect(covered).toEqual(["guide-backdrop", "guide-backdrop", "guide-backdrop"]);
    await p.page.mouse.click(3, 3);
    await p.page.getByTestId("guide-backdrop").waitFor({ state: "detached" });
    await p.settle(400);
    expect(await onTop(guide)).toBe(true);
    await p.close();
  });

  it("step 4 shows the shortcut's success line and its switch clear of the button bar", async () => {
    const base = (coreReplies(false).load_settings as { value: object }).value;
    const p = await startWizard({
      ...wizardReplies,
      load_settings: { value: { ...base, notion_api_key: "secret_k", notion_database_id: "db1", selected_properties: ["Name"], shortcut: "" } },
    });
    await p.page.getByText("Configure Shortcut").waitFor();
    await p.page.getByRole("button", { name: "Next" }).click();
    const line = p.page.getByTestId("step-scroll").getByText("Shortcut settings saved successfully!");
    await line.waitFor();
    await p.settle(500);
    await shot(p, "wizard-step4-saved.png");
    expect(await onTop(line)).toBe(true);
    expect(await onTop(p.page.getByRole("switch"))).toBe(true);
    const [bottom, top] = await scrollBottomAndButtonsTop(p, ".floating-buttons-wrapper");
    expect(bottom).toBeLessThanOrEqual(top!);
    await p.close();
  });

  it("Appearance scrolls above Save, so both switches show whole", async () => {
    const p = await open({ replies: completeReplies, visible: true });
    await p.page.getByRole("tab", { name: "Appearance" }).click();
    await p.page.getByText("Show Notes Step").waitFor();
    await p.settle(500);
    await shot(p, "overview-appearance.png");
    const [bottom, top] = await scrollBottomAndButtonsTop(p, "[data-testid=overview-save]");
    expect(bottom).toBeLessThanOrEqual(top!);
    // scrolled to as the user would, every switch is whole and on top
    for (const name of ["Quick add window stays above all other windows", /^Adds an extra step/]) {
      const toggle = p.page.getByRole("switch", { name });
      await toggle.evaluate((el) => el.scrollIntoView({ block: "end" }));
      expect(await onTop(toggle), String(name)).toBe(true);
    }
    await p.close();
  });
});

describe("a window focus in the wizard", () => {
  it("keeps the typed key, the databases found and the step when nothing changed elsewhere", async () => {
    const p = await startWizard(wizardReplies);
    await p.page.getByTestId("api-key-input").fill("secret_pasted_from_notion");
    await p.page.getByRole("button", { name: "Find Databases" }).click();
    await p.page.getByText("Select Database").waitFor();
    const loads = (await p.calls()).filter((c) => c.name === "load_settings").length;
    // off to Notion to share the database, and back
    await p.emit("focus-changed", false);
    await p.emit("focus-changed", true);
    await p.waitForCalls("load_settings", loads + 1);
    await p.waitForCalls("is_autostart_enabled", 2);
    expect(await stepTitle(p).textContent()).toBe("Select Database");
    expect(await p.page.locator(".database-card.selected .database-title").textContent()).toBe("alpha");
    await p.page.getByRole("button", { name: "Back" }).click();
    await p.page.getByText("Connect to Notion").waitFor();
    expect(await p.page.getByTestId("api-key-input").inputValue()).toBe("secret_pasted_from_notion");
    await p.close();
  });
});

describe("a key with blanks around it", () => {
  it("is trimmed as it is pasted, so the test, the search and the save carry the key alone", async () => {
    const p = await startWizard(wizardReplies);
    const key = p.page.getByTestId("api-key-input");
    await key.focus();
    // a paste from a web page or a mail: blanks, a tab and a no-break space
    await p.page.keyboard.insertText(" \u00a0secret_pasted_key\t ");
    expect(await key.inputValue()).toBe("secret_pasted_key");
    await p.page.getByRole("button", { name: "Test Connection" }).click();
    await p.page.getByTestId("step-scroll").getByText("Notion API connection successful!").waitFor();
    await key.press("Enter");
    await p.page.getByText("Select Database").waitFor();
    await p.page.getByRole("button", { name: "Next" }).click();
    await p.waitForCalls("save_settings", 1);
    const sent = (await p.commands()).filter((c) => ["test_notion_api", "fetch_notion_databases", "save_settings"].includes(c.name));
    expect(sent).toEqual([
      { name: "test_notion_api", args: { apiKey: "secret_pasted_key" } },
      { name: "fetch_notion_databases", args: { apiKey: "secret_pasted_key" } },
      { name: "save_settings", args: { apiKey: "secret_pasted_key", databaseId: "db-a", databaseTitle: "alpha" } },
    ]);
    await p.close();
  });
});

// A database with more properties than the list shows at once, one of them
// named with a 49-letter word.
const longWord = "Donaudampfschifffahrtsgesellschaftskapitaenswitwe".padEnd(49, "e");
const manyProperties = {
  object: "database",
  properties: Object.fromEntries([
    ["Name", { id: "title", name: "Name", type: "title", title: {} }],
    [longWord, { id: "lw", name: longWord, type: "rich_text", rich_text: {} }],
    ...Array.from({ length: 10 }, (_, i) => [`Field ${i + 1}`, { id: `f${i}`, name: `Field ${i + 1}`, type: "number", number: {} }]),
  ]),
};

// Whether what the user sees at the centre of the element is the element.
const atCentre = (locator: ReturnType<OpenedPage["page"]["locator"]>) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return top !== null && el.contains(top);
  });

const storedSettings = (language: string, extra: object) => ({
  value: { ...(coreReplies(false, language).load_settings as { value: object }).value, ...extra },
});

describe("a status line", () => {
  it.each(["en", "de"])("leaves the heading of steps 2 and 4 in view (%s)", async (language) => {
    const p = await startWizard({
      ...wizardReplies,
      ...coreReplies(false, language),
      fetch_database_schema: { value: manyProperties },
      load_settings: storedSettings(language, { notion_api_key: "secret_k", notion_database_id: "db1" }),
    });
    const line = p.page.getByTestId("success-line");
    // the load read the schema: step 2 with its line under the long list
    await p.page.getByTestId(`property-${longWord}`).waitFor();
    await line.waitFor();
    await p.settle(500);
    await shot(p, `wizard-step2-long-list-${language}.png`);
    expect(await atCentre(stepTitle(p))).toBe(true);

    await p.page.getByTestId("primary-button").click();
    await p.page.locator(".step-content-main .shortcut-display").waitFor();
    await p.page.getByTestId("primary-button").click();
    await p.page.getByTestId("prompt-style-default").waitFor();
    await line.waitFor();
    await p.settle(500);
    await shot(p, `wizard-step4-line-${language}.png`);
    expect(await atCentre(stepTitle(p))).toBe(true);
    expect(await atCentre(line)).toBe(true);
    const heading = (await stepTitle(p).boundingBox())!;
    const area = (await p.page.getByTestId("step-scroll").boundingBox())!;
    expect(heading.y).toBeGreaterThanOrEqual(area.y);
    await p.close();
  });

  it("moves nothing under the pointer when a style card is chosen in Appearance", async () => {
    const p = await open({ replies: completeReplies, visible: true });
    await p.page.getByRole("tab", { name: "Appearance" }).click();
    await p.page.getByText("Show Notes Step").waitFor();
    await p.settle(500);
    const centre = async (locator: ReturnType<OpenedPage["page"]["locator"]>) => {
      const b = (await locator.boundingBox())!;
      return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
    };
    const card = await centre(p.page.getByTestId("overview-style-minimal"));
    const dark = await centre(p.page.getByRole("radio", { name: "Dark" }));
    const red = await centre(p.page.getByRole("radio", { name: "Red" }));
    await p.page.mouse.click(card.x, card.y);
    await p.page.getByTestId("step-scroll").getByText("Saved!").waitFor();
    await p.advance(300);
    expect(await p.page.getByTestId("step-scroll").evaluate((el) => el.scrollTop)).toBe(0);
    // the next two clicks, where the user saw their targets, land on them
    await p.page.mouse.click(dark.x, dark.y);
    await p.page.mouse.click(red.x, red.y);
    expect(
      await p.page.evaluate(() => [
        document.documentElement.getAttribute("data-theme"),
        document.documentElement.style.getPropertyValue("--primary-button-bg"),
      ]),
    ).toEqual(["dark", "#e74c3c"]);
    await p.close();
  });
});

describe("a stored key that cannot be opened now", () => {
  const lockedSettings = (language: string) => {
    const complete = coreReplies(true, language);
    const settings = (complete.load_settings as { value: object }).value;
    return { ...complete, load_settings: { value: { ...settings, notion_api_key: "", notion_api_key_unavailable: true } } };
  };

  it.each([
    ["en", "Connection", "Change", "The stored Notion API key cannot be opened right now. Unlock your keyring and try again."],
    ["de", "Verbindung", "Ändern", "Der gespeicherte Notion API-Schlüssel kann gerade nicht geöffnet werden. Entsperre deinen Schlüsselbund und versuche es erneut."],
  ])("opens the overview, not the landing page, and says so (%s)", async (language, tab, change, text) => {
    const p = await open({ replies: { ...completeReplies, ...lockedSettings(language) }, visible: true });
    await p.page.getByTestId("overview").waitFor();
    expect(await p.page.getByRole("button", { name: "Let's start" }).count()).toBe(0);
    await p.page.getByRole("tab", { name: tab }).click();
    expect(await p.page.getByTestId("masked-key").textContent()).toBe(text);
    // choosing another database needs the key: the same text, no setup wording
    await p.page.getByRole("button", { name: change, exact: true }).click();
    expect(await p.page.getByTestId("error-line").textContent()).toBe(text);
    expect((await p.commands()).some((c) => c.name === "fetch_notion_databases")).toBe(false);
    await p.close();
  });
});

describe("the property list", () => {
  it("keeps every row's border and check mark in view with a 49-letter name, which ends in an ellipsis", async () => {
    const p = await startWizard({
      ...wizardReplies,
      fetch_database_schema: { value: manyProperties },
      load_settings: storedSettings("en", { notion_api_key: "secret_k", notion_database_id: "db1" }),
    });
    const long = p.page.getByTestId(`property-${longWord}`);
    await long.waitFor();
    await long.click();
    await p.page.getByTestId("property-Field 1").click();
    await p.settle(400);
    await shot(p, "wizard-step2-long-name.png");
    const geometry = await p.page.evaluate(() => {
      const list = document.querySelector("[data-testid=properties-list]")!;
      const box = list.getBoundingClientRect();
      const rows = [...list.querySelectorAll("[data-testid^=property-]")].map((row) => {
        const r = row.getBoundingClientRect();
        return { id: row.getAttribute("data-testid"), inside: r.left >= box.left && r.right <= box.right + 0.5 };
      });
      return { sideways: list.scrollWidth > list.clientWidth, rows: rows.filter((r) => !r.inside) };
    });
    expect(geometry).toEqual({ sideways: false, rows: [] });
    for (const row of [long, p.page.getByTestId("property-Field 1"), p.page.getByTestId("property-Name")]) {
      const mark = row.getByTestId("row-check");
      await mark.scrollIntoViewIfNeeded();
      expect(await atCentre(mark)).toBe(true);
    }
    const name = long.locator(".property-name");
    expect(await name.getAttribute("title")).toBe(longWord);
    expect(await name.locator("span").first().evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(true);
    await p.close();
  });
});

describe("the look", () => {
  it.each([false, true])("gives every accent swatch an edge of at least 3:1 on the panel (dark: %s)", async (dark) => {
    const p = await open({ replies: completeReplies, visible: true, storage: { "tallyjot-dark-mode": String(dark) } });
    await p.page.getByRole("tab", { name: "Appearance" }).click();
    await p.page.getByRole("radio", { name: "Slate" }).waitFor();
    // every swatch unchosen but the stored Blue
    const edges = await contrasts(p.page, ".accent-swatch[aria-checked=false]", "edge");
    expect(edges).toHaveLength(7);
    expect(Math.min(...edges)).toBeGreaterThanOrEqual(3);
    await p.close();
  });

  it("shows no wedges behind the rounded corners after the first run's landing page, and square corners without a compositor", async () => {
    const p = await startWizard({ ...wizardReplies, ...coreReplies(false) });
    await p.page.getByText("Connect to Notion").waitFor();
    // the settings container has faded in
    await p.settle(1200);
    const corners: [number, number][] = [
      [0, 0],
      [619, 0],
      [0, 639],
      [619, 639],
    ];
    expect(await alphaAt(p.page, [...corners, [310, 20]])).toEqual([0, 0, 0, 0, 255]);
    // what the shell does on a screen that is not composited
    await p.page.evaluate(() => document.documentElement.classList.add("opaque-window"));
    expect(await alphaAt(p.page, corners)).toEqual([255, 255, 255, 255]);
    const colour = await p.page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
    expect(colour).toBe("rgb(242, 242, 242)");
    await p.close();
  });
});
