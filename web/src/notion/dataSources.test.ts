import i18next from "i18next";
import { describe, expect, it } from "vitest";
import { translationResources } from "../i18n";
import { databaseArgs, databaseLabel, formDatabaseKey, severalSourcesText, shownFailure, sourceGoneText } from "./dataSources";

describe("databases with several data sources", () => {
  it("names a source with its database and keeps a one-source database as it was", () => {
    expect(databaseLabel({ id: "d", title: "Tracker", dataSourceId: "s", dataSourceName: "Bugs" })).toBe("Tracker — Bugs");
    expect(databaseLabel({ id: "d", title: "Inbox" })).toBe("Inbox");
    expect(databaseArgs({ notion_database_id: "d", notion_data_source_id: "" })).toEqual({ databaseId: "d" });
    expect(databaseArgs({ notion_database_id: "d", notion_data_source_id: "s" })).toEqual({ databaseId: "d", dataSourceId: "s" });
    expect([formDatabaseKey({ notion_database_id: "d" }), formDatabaseKey({ notion_database_id: "d", notion_data_source_id: "s" })]).toEqual(["d", "d/s"]);
  });

  it("shows the core's texts for changed sources in both languages, and any other text as it came", async () => {
    const i18n = i18next.createInstance();
    await i18n.init({ resources: translationResources, lng: "de", fallbackLng: "en", initAsync: false });
    const de = (key: string) => i18n.t(key);
    const en = (key: string) => i18n.t(key, { lng: "en" });
    expect(shownFailure(severalSourcesText, de)).toBe(
      "Diese Datenbank hat jetzt mehrere Datenquellen: Wähle die Datenbank in den Einstellungen erneut aus.",
    );
    expect(shownFailure(sourceGoneText, de)).toContain("Datenquelle");
    expect(shownFailure(severalSourcesText, en)).toBe(severalSourcesText);
    expect(shownFailure(sourceGoneText, en)).toBe(sourceGoneText);
    expect(shownFailure("Notion API error (500 Internal Server Error): x", de)).toBe("Notion API error (500 Internal Server Error): x");
  });
});
