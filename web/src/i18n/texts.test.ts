// Every fixed text of the pages, in both languages, as the user reads it:
// through the initialised layer, placeholders filled.
import { beforeAll, describe, expect, it, vi } from "vitest";
import { i18n, initTranslations } from "./index";

const texts: [key: string, english: string, german: string][] = [
  ["landing.title", "YOUR", "DEIN"],
  ["landing.titleAccent", "tallyjot", "tallyjot"],
  ["landing.titleEnd", "with just a key", "mit nur einem Tastendruck"],
  ["settings.shortcutRoutePortalText", "Held by the desktop's shortcut service; it works in every window.", "Vom Tastenkürzeldienst der Arbeitsumgebung gehalten; es wirkt in jedem Fenster."],
  ["settings.shortcutRouteGnomeText", "Held by a GNOME custom shortcut; it works in every window.", "Als eigenes GNOME-Tastenkürzel eingetragen; es wirkt in jedem Fenster."],
  ["settings.shortcutRouteX11Text", "Held by an X11 key grab; under Wayland it works only while an X11 window has the focus. To use it everywhere, bind {{command}} in your desktop's keyboard settings.", "Über X11 gehalten; unter Wayland wirkt es nur, solange ein X11-Fenster den Fokus hat. Damit es überall wirkt, belege {{command}} in den Tastatureinstellungen deiner Arbeitsumgebung."],
  ["settings.shortcutRouteNoneText", "Not active: the desktop did not grant it. Bind {{command}} in your desktop's keyboard settings instead.", "Nicht aktiv: Die Arbeitsumgebung hat es nicht gewährt. Belege stattdessen {{command}} in den Tastatureinstellungen deiner Arbeitsumgebung."],
  ["landing.start", "Let's start", "Los geht's"],
  ["quickAdd.searchPeople", "Search people...", "Personen suchen..."],
  ["quickAdd.searchPages", "Search pages...", "Seiten suchen..."],
  ["quickAdd.loadingUsers", "Loading users...", "Benutzer werden geladen..."],
  ["quickAdd.loadingPages", "Loading pages...", "Seiten werden geladen..."],
  ["quickAdd.noPeopleFound", "No people found", "Keine Personen gefunden"],
  ["quickAdd.noPagesFound", "No pages found", "Keine Seiten gefunden"],
  ["settings.connectToNotion", "Connect to Notion", "Mit Notion verbinden"],
  ["settings.selectDatabase", "Select Database", "Datenbank auswählen"],
  ["settings.selectProperties", "Select Properties", "Eigenschaften auswählen"],
  ["settings.configureShortcut", "Configure Shortcut", "Tastenkürzel konfigurieren"],
  ["settings.selectPromptStyle", "Select Prompt Style", "Eingabestil auswählen"],
  ["settings.setupComplete", "Setup Complete!", "Einrichtung abgeschlossen!"],
  ["settings.tallyjotReady", "tallyjot is configured and ready.", "tallyjot ist konfiguriert und bereit."],
  ["settings.save", "Save", "Speichern"],
  ["settings.next", "Next", "Weiter"],
  ["settings.back", "Back", "Zurück"],
  ["settings.finish", "Finish", "Fertig"],
  ["settings.edit", "Edit", "Bearbeiten"],
  ["settings.change", "Change", "Ändern"],
  ["settings.close", "Close", "Schließen"],
  ["settings.backToOverviewText", "← Back to Overview", "← Zur Übersicht"],
  ["settings.apiKeyRequiredForDatabasesText", "API key is required to load databases", "API-Schlüssel wird zum Laden von Datenbanken benötigt"],
  ["settings.databasesFoundCountText", "Found {{count}} databases.", "{{count}} Datenbanken gefunden."],
  ["settings.noDatabasesFoundText", "No databases found. Ensure API key has access and databases are shared with the integration.", "Keine Datenbanken gefunden. Stelle sicher, dass der API-Schlüssel Zugriff hat und Datenbanken für die Integration freigegeben sind."],
  ["settings.databaseFetchFailedText", "Database Fetch Failed: {{error}}", "Abrufen der Datenbank fehlgeschlagen: {{error}}"],
  ["settings.apiKeyAndDbRequiredForPropertiesText", "API key and database are required to load properties", "API-Schlüssel und Datenbank werden zum Laden von Eigenschaften benötigt"],
  ["settings.apiKeyAndDbMustBeSelectedText", "API key and database must be selected", "API-Schlüssel und Datenbank müssen ausgewählt sein"],
  ["settings.fetchSchemaFailedErrorText", "Failed to fetch database schema", "Datenbankschema konnte nicht abgerufen werden"],
  ["settings.schemaLoadedSuccessText", "Database schema loaded successfully!", "Datenbankschema erfolgreich geladen!"],
  ["settings.fetchSchemaFailedDetailedText", "Failed to fetch schema: {{error}}", "Schema konnte nicht abgerufen werden: {{error}}"],
  ["settings.selectAtLeastOnePropertyText", "Please select at least one property", "Bitte wähle mindestens eine Eigenschaft aus"],
  ["settings.propertySelectionsSavedText", "Property selections saved!", "Eigenschaftsauswahl gespeichert!"],
  ["settings.savePropertySelectionsFailedText", "Failed to save property selections: {{error}}", "Speichern der Eigenschaftsauswahl fehlgeschlagen: {{error}}"],
  ["settings.selectModifiersAndKeyText", "Select modifier(s) and a key", "Modifikator(en) und eine Taste auswählen"],
  ["settings.shortcutSaveErrorLiveUpdateText", "Settings saved, but live shortcut update failed. Restart app for new shortcut.", "Einstellungen gespeichert, aber Live-Aktualisierung des Tastenkürzels fehlgeschlagen. Starte die App für das neue Tastenkürzel neu."],
  ["settings.shortcutKeptByDesktopText", 'Saved, but the desktop keeps {{keys}} for this shortcut from before: press {{keys}} to open the prompt, or change it in System Settings > Shortcuts under "tallyjot".', "Gespeichert, aber der Desktop behält {{keys}} von früher für dieses Tastenkürzel: Drücke {{keys}}, um die Schnelleingabe zu öffnen, oder ändere es in den Systemeinstellungen unter Kurzbefehle > „tallyjot“."],
  ["settings.shortcutSaveSuccessText", "Shortcut settings saved successfully!", "Tastenkürzel erfolgreich gespeichert!"],
  ["settings.saveShortcutFailedText", "Save Shortcut Failed: {{error}}", "Speichern des Tastenkürzels fehlgeschlagen: {{error}}"],
  ["settings.pleaseSelectPromptStyleErrorText", "Please select a prompt style", "Bitte wähle einen Eingabestil"],
  ["settings.promptStyleSaveSuccessText", "Prompt style preference saved!", "Eingabestil-Präferenz gespeichert!"],
  ["settings.savePromptStyleFailedText", "Failed to save prompt style: {{error}}", "Speichern des Eingabestils fehlgeschlagen: {{error}}"],
  ["settings.finishAndHideErrorText", "Operation failed: {{error}}. Please close manually.", "Vorgang fehlgeschlagen: {{error}}. Bitte manuell schließen."],
  ["settings.loadSettingsFailedText", "Failed to load settings: {{error}}", "Einstellungen konnten nicht geladen werden: {{error}}"],
  ["settings.enterApiKeyErrorText", "Please enter a Notion API key", "Bitte gib einen Notion API-Schlüssel ein"],
  ["settings.apiConnectionSuccessText", "Notion API connection successful!", "Notion API-Verbindung erfolgreich!"],
  ["settings.apiTestFailedText", "API Test Failed: {{error}}", "API-Test fehlgeschlagen: {{error}}"],
  ["settings.enterApiKeyToFetchDatabasesText", "Please enter an API key to fetch databases", "Bitte gib einen API-Schlüssel ein, um Datenbanken abzurufen"],
  ["settings.databaseSettingsSavedText", "Database settings saved!", "Datenbankeinstellungen gespeichert!"],
  ["settings.saveFailedErrorText", "Save Failed: {{error}}", "Speichern fehlgeschlagen: {{error}}"],
  ["settings.databasesFoundInfo", "{{count}} database(s) found", "{{count}} Datenbank(en) gefunden"],
  ["settings.syncingText", "Synching...", "Synchronisiere..."],
  ["settings.noDatabasesFoundLongText", "No databases found. Make sure your integration has access to databases.", "Keine Datenbanken gefunden. Stelle sicher, dass deine Integration Zugriff auf Datenbanken hat."],
  ["settings.propertiesAvailableText", "{{count}} property(ies) available", "{{count}} Eigenschaft(en) verfügbar"],
  ["settings.notSupportedText", "Not Supported", "Nicht unterstützt"],
  ["settings.propertyUnsupportedYetText", "Not supported yet", "Noch nicht unterstützt"],
  ["settings.autostartEnabledSuccessText", "Autostart enabled! tallyjot will now start automatically when you log in.", "Autostart aktiviert! tallyjot startet jetzt automatisch beim Anmelden."],
  ["settings.autostartDisabledSuccessText", "Autostart disabled. tallyjot will no longer start automatically.", "Autostart deaktiviert. tallyjot startet nicht mehr automatisch."],
  ["settings.autostartChangeFailText", "Failed to change autostart setting: {{errorMessage}}", "Ändern der Autostart-Einstellung fehlgeschlagen: {{errorMessage}}"],
  ["settings.languageChangedText", "Language changed successfully!", "Sprache erfolgreich geändert!"],
  ["settings.languageChangeFailedText", "Failed to change language", "Sprache konnte nicht geändert werden"],
  ["settings.alwaysOnTopEnabledDesc", "Quick add window stays above all other windows", "Schnelleingabe-Fenster bleibt über allen anderen Fenstern"],
  ["settings.alwaysOnTopDisabledDesc", "Quick add window can go behind other windows", "Schnelleingabe-Fenster kann hinter anderen Fenstern verschwinden"],
  ["settings.autoStartEnabledDescText", "Start automatically at login", "tallyjot automatisch beim Anmelden starten"],
  ["settings.autoStartDisabledDescText", "Automatic start at login disabled", "Automatischer Start beim Anmelden deaktiviert"],
  ["settings.titleEdit", "Settings", "Einstellungen"],
  ["settings.titleSetup", "Setup", "Einrichtung"],
  ["quickAdd.loadingSchema", "Loading Schema...", "Schema wird geladen..."],
  ["quickAdd.loadingProperties", "Loading properties...", "Eigenschaften werden geladen..."],
  ["quickAdd.addingToNotion", "Adding to Notion...", "Zu Notion hinzufügen..."],
  ["quickAdd.added", "Added!", "Super!"],
  ["quickAdd.loading", "Loading...", "Wird geladen..."],
  ["quickAdd.next", "Next", "Weiter"],
  ["quickAdd.back", "Back", "Zurück"],
  ["quickAdd.finishAndAdd", "Finish & Add", "In Notion speichern"],
  ["quickAdd.enterPlaceholder", "Enter {{name}}...", "{{name}} eingeben..."],
  ["quickAdd.selectProperty", "Select {{propertyName}}...", "{{propertyName}} auswählen..."],
  ["quickAdd.selected", "{{count}} selected", "{{count}} ausgewählt"],
  ["quickAdd.clickToSelect", "Click to select", "Zum Auswählen klicken"],
  ["quickAdd.custom", "custom", "benutzerdefiniert"],
  ["quickAdd.clickTagsToSelect", "Click tags above to select or add new options below", "Tags oben zum Auswählen klicken oder neue Optionen unten hinzufügen"],
  ["quickAdd.yesterday", "Yesterday", "Gestern"],
  ["quickAdd.today", "Today", "Heute"],
  ["quickAdd.tomorrow", "Tomorrow", "Morgen"],
  ["quickAdd.nextWeek", "Next week", "Nächste Woche"],
  ["quickAdd.nextMonth", "Next month", "Nächster Monat"],
  ["quickAdd.pickDate", "Pick a date...", "Datum auswählen..."],
  ["quickAdd.clear", "Clear", "Löschen"],
  ["quickAdd.refreshTooltip", "Refresh Options (Get Latest Select/MultiSelect Options)", "Struktur aktualisieren (neueste Select/MultiSelect-Optionen abrufen etc.)"],
  ["quickAdd.showTutorial", "Show Tutorial", "Tutorial anzeigen"],
  ["quickAdd.tutorial.multiFieldInputTitle", "Multi-Field Input", "Mehrfeld-Eingabe"],
  ["quickAdd.tutorial.multiFieldInputContent", "Fill in fields for your Notion database one by one.", "Fülle die Felder deiner Notion-Datenbank nacheinander aus."],
  ["quickAdd.tutorial.navigateStepsTitle", "Navigate Steps", "Schritte navigieren"],
  ["quickAdd.tutorial.navigateStepsContent", "Use 'Next' and 'Back'. The current field is shown in the footer.", "Verwende 'Weiter' und 'Zurück'. Das aktuelle Feld wird in der Fußzeile angezeigt."],
  ["quickAdd.tutorial.finishAndAddTitle", "Finish & Add", "In Notion speichern"],
  ["quickAdd.tutorial.finishAndAddContent", "Click 'Finish & Add' on the last step to save to Notion.", "Klicke auf 'In Notion speichern' im letzten Schritt, um in Notion zu speichern."],
  ["quickAdd.tutorial.skip", "Skip", "Überspringen"],
  ["quickAdd.tutorial.gotIt", "Got it!", "Verstanden!"],
  ["quickAdd.errors.notionApiKeyMissing", "Notion API key or Database ID not configured.", "Notion API-Schlüssel oder Datenbank-ID nicht konfiguriert."],
  ["common.storedKeyUnavailable", "The stored Notion API key cannot be opened right now. Unlock your keyring and try again.", "Der gespeicherte Notion API-Schlüssel kann gerade nicht geöffnet werden. Entsperre deinen Schlüsselbund und versuche es erneut."],
  ["quickAdd.errors.notADate", '"{{typed}}" is not a date. Write a date as MM/DD/YYYY or YYYY-MM-DD.', "„{{typed}}“ ist kein Datum. Schreibe ein Datum als TT.MM.JJJJ oder JJJJ-MM-TT."],
  ["quickAdd.errors.failedToParseSchema", "Failed to parse schema or no properties found.", "Schema konnte nicht geparst werden oder keine Eigenschaften gefunden."],
  ["quickAdd.errors.failedToRefreshSchema", "Failed to refresh schema:", "Schema-Aktualisierung fehlgeschlagen:"],
  ["quickAdd.errors.setupError", "Setup Error:", "Einrichtungsfehler:"],
  ["quickAdd.errors.noPropertiesAvailable", "No properties available to display based on selection.", "Keine Eigenschaften zur Anzeige basierend auf der Auswahl verfügbar."],
  ["quickAdd.errors.noPropertiesFound", "No properties found or configured for this database.", "Keine Eigenschaften für diese Datenbank gefunden oder konfiguriert."],
  ["quickAdd.errors.failedToSaveToNotion", "Failed to save to Notion:", "Speichern in Notion fehlgeschlagen:"],
  ["quickAdd.notSupported", "Not Supported", "Nicht unterstützt"],
  ["quickAdd.notesPlaceholder", "Add notes (optional)...", "Notizen hinzufügen (optional)..."],
  ["quickAdd.notesStepLabel", "Notes", "Notizen"],
  ["quickAdd.notesOptionalLabel", "Notes (optional)", "Notizen (optional)"],
  ["quickAdd.errors.tooManyNoteLines", "The notes have {{count}} lines, and Notion takes at most {{limit}} with a new page. Join or shorten some lines and try again.", "Die Notizen haben {{count}} Zeilen, Notion nimmt mit einer neuen Seite aber höchstens {{limit}} an. Fasse einige Zeilen zusammen oder kürze sie und versuche es erneut."],
  ["quickAdd.notesSubmitHint", "{{key}}+Enter to submit", "{{key}}+Enter zum Absenden"],
  ["quickAdd.hintNextStep", "next step", "Nächster Schritt"],
  ["quickAdd.hintClose", "close window", "Fenster schließen"],
  ["quickAdd.hintCtrlKey", "Ctrl", "Strg"],
  ["common.error", "Error", "Fehler"],
];

// A value for each placeholder, with markup that must show as typed.
const values: Record<string, string | number> = {
  command: "/opt/tally jot/tallyjot --quick-add",
  count: 3,
  error: "<b>disk & net</b>",
  errorMessage: "registry <locked>",
  key: "Ctrl",
  keys: "Ctrl+Shift+M",
  limit: 100,
  name: "Due <date>",
  propertyName: "Tags",
  typed: "31.02.<2026>",
};

const filled = (text: string) =>
  text.replace(/\{\{(\w+)\}\}/g, (_, name: string) => {
    expect(values, `a sample value for {{${name}}}`).toHaveProperty(name);
    return String(values[name]);
  });

beforeAll(async () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  window.__TALLYJOT_INTERNALS__ = {
    invoke: ((command: string) => Promise.resolve(command === "load_settings" ? { language: "en" } : "en")) as never,
  };
  const ready = new Promise((done) => i18n.on("initialized", done));
  initTranslations();
  await ready;
  vi.restoreAllMocks();
});

describe("fixed texts", () => {
  it("list each key once", () => {
    expect(new Set(texts.map(([key]) => key)).size).toBe(texts.length);
  });

  it.each(texts)("%s", (key, english, german) => {
    expect(i18n.exists(key, { lng: "de", fallbackLng: false }), `${key} has a German text of its own`).toBe(true);
    expect([i18n.getFixedT("en")(key, values), i18n.getFixedT("de")(key, values)]).toEqual([
      filled(english),
      filled(german),
    ]);
  });
});
