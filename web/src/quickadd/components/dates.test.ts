import { afterEach, describe, expect, it } from "vitest";
import { localDate, quickDates, readTypedDate, shownDate, typedDatePlaceholder } from "./dates";


// The zone the test process reads local times in.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;

describe("typed dates", () => {
  // language, text typed, value read (null: not a date, refused)
  it.each([
    ["en", "1/2/2024", "2024-01-02"],
    ["en", "01/02/2024", "2024-01-02"],
    ["en", "12/24/2026", "2026-12-24"],
    ["en", "12-25-2024", "2024-12-25"],
    ["en", "3.4.2026", "2026-03-04"],
    ["en", "2026-12-24", "2026-12-24"],
    ["en", "  12/24/2026\t", "2026-12-24"],
    ["en", "02/29/2024", "2024-02-29"],
    // not a date in month-day order: never carried into a later month
    ["en", "24.12.2026", null],
    ["en", "02/31/2026", null],
    ["en", "31.02.2026", null],
    ["en", "02/30/2024", null],
    ["en", "02/29/2026", null],
    ["en", "00/12/2026", null],
    ["en", "12/00/2026", null],
    ["en", "12/24/0000", null],
    ["en", "2026-02-31", null],
    ["en", "2026-13-01", null],
    ["en", "1/2/24", null],
    ["en", "12/24/2026/", null],
    ["en", "12/24-2026", null],
    ["en", "13", null],
    ["en", "soon", null],
    ["en", "", ""],
    ["en", "  ", ""],
    // German: day before month, and the ISO form
    ["de", "3.4.2026", "2026-04-03"],
    ["de", "03.04.2026", "2026-04-03"],
    ["de", "24.12.2026", "2026-12-24"],
    ["de", "24. 12. 2026", "2026-12-24"],
    ["de", " 24.12.2026 ", "2026-12-24"],
    ["de", "29.02.2028", "2028-02-29"],
    ["de", "2026-12-24", "2026-12-24"],
    ["de", "31.02.2026", null],
    ["de", "30.2.2024", null],
    ["de", "12/24/2026", null],
    ["de", "00.12.2026", null],
    ["de", "24.00.2026", null],
    ["de", "31.04.2026", null],
    ["de", "24.12.26", null],
    ["de", "24.12.", null],
    ["de", "31.02.", null],
    ["de", "", ""],
    ["de", "bald", null],
    // a regional code reads as its language
    ["de-AT", "3.4.2026", "2026-04-03"],
    ["fr", "3/4/2026", "2026-03-04"],
  ])("in %s %j reads as %j", (language, text, value) => {
    expect(readTypedDate(text, language)).toBe(value);
  });

  it.each([
    ["en", "2024-01-02", "01/02/2024", "MM/DD/YYYY"],
    ["de", "2024-01-02", "02.01.2024", "TT.MM.JJJJ"],
    // a refused text stays as it was typed
    ["en", "31.02.2026", "31.02.2026", "MM/DD/YYYY"],
    ["de", "2026-02-31", "2026-02-31", "TT.MM.JJJJ"],
    ["de", "", "", "TT.MM.JJJJ"],
    ["en", "", "", "MM/DD/YYYY"],
  ])("in %s the value %j is shown as %j under the placeholder %j", (language, value, text, placeholder) => {
    expect(shownDate(value, language)).toBe(text);
    expect(typedDatePlaceholder(language)).toBe(placeholder);
  });
});

describe("quick chips", () => {
  const zone = env.TZ;
  afterEach(() => {
    env.TZ = zone;
  });

  // zone, moment (UTC), then yesterday, today, tomorrow, next week, next month
  // on that zone's calendar; around local and UTC midnight, across
  // daylight-saving changes and a month end.
  it.each([
    ["Europe/Berlin", "2025-06-09T22:30:00Z", "06-09", "06-10", "06-11", "06-17", "07-10"],
    ["Asia/Tokyo", "2025-06-09T23:15:00Z", "06-09", "06-10", "06-11", "06-17", "07-10"],
    ["America/New_York", "2025-06-11T01:00:00Z", "06-09", "06-10", "06-11", "06-17", "07-10"],
    ["Asia/Tokyo", "2025-06-09T14:59:00Z", "06-08", "06-09", "06-10", "06-16", "07-09"],
    ["Asia/Tokyo", "2025-06-09T15:00:00Z", "06-09", "06-10", "06-11", "06-17", "07-10"],
    ["America/New_York", "2025-06-10T00:00:00Z", "06-08", "06-09", "06-10", "06-16", "07-09"],
    ["Pacific/Kiritimati", "2025-06-09T10:00:00Z", "06-09", "06-10", "06-11", "06-17", "07-10"],
    ["Pacific/Pago_Pago", "2025-06-10T10:59:00Z", "06-08", "06-09", "06-10", "06-16", "07-09"],
    ["UTC", "2025-06-10T00:00:00Z", "06-09", "06-10", "06-11", "06-17", "07-10"],
    ["Europe/Berlin", "2025-03-29T23:30:00Z", "03-29", "03-30", "03-31", "04-06", "04-30"],
    ["America/New_York", "2025-11-03T04:30:00Z", "11-01", "11-02", "11-03", "11-09", "12-02"],
    ["Asia/Tokyo", "2025-01-30T15:30:00Z", "01-30", "01-31", "02-01", "02-07", "03-03"],
  ])("in %s at %s follow the local calendar", (tz, moment, yesterday, today, tomorrow, nextWeek, nextMonth) => {
    env.TZ = tz;
    const now = new Date(moment);
    const day = (md: string) => `2025-${md}`;
    expect(quickDates(now)).toEqual({
      yesterday: day(yesterday),
      today: day(today),
      tomorrow: day(tomorrow),
      nextWeek: day(nextWeek),
      nextMonth: day(nextMonth),
    });
    expect(localDate(now)).toBe(day(today));
  });

  it("carry the surplus days of next month over in a leap year", () => {
    env.TZ = "UTC";
    expect(quickDates(new Date(Date.UTC(2024, 0, 31, 12))).nextMonth).toBe("2024-03-02");
  });
});
