import dayjs from "dayjs";
import customParseFormat from "dayjs/plugin/customParseFormat";
import { afterEach, describe, expect, it } from "vitest";
import { quickDates, readTypedDate, shownDate } from "./dates";

dayjs.extend(customParseFormat);

// The zone the test process reads local times in.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;

describe("typed dates", () => {
  it.each([
    ["1/2/2024", "2024-01-02"],
    ["01/02/2024", "2024-01-02"],
    ["2024-01-02", "2024-01-02"],
    ["12-25-2024", "2024-12-25"],
    ["02/30/2024", "2024-03-01"],
    ["13", null],
    ["1/2/24", null],
    ["", null],
    ["soon", null],
  ])("%j reads as %j", (text, value) => {
    expect(readTypedDate(text)).toBe(value);
  });

  it.each([
    ["2024-01-02", "01/02/2024"],
    ["", ""],
  ])("the value %j is shown as %j", (value, text) => {
    expect(shownDate(value)).toBe(text);
  });
});

describe("quick chips", () => {
  const zone = env.TZ;
  afterEach(() => {
    env.TZ = zone;
  });

  it("follow the UTC date just after local midnight east of UTC", () => {
    env.TZ = "Etc/GMT-2";
    const now = new Date(2024, 0, 10, 0, 30);
    expect(quickDates(now)).toEqual({
      yesterday: "2024-01-08",
      today: "2024-01-09",
      tomorrow: "2024-01-10",
      nextWeek: "2024-01-16",
      nextMonth: "2024-02-09",
    });
  });

  it("carry the surplus days of next month over", () => {
    env.TZ = "UTC";
    expect(quickDates(new Date(Date.UTC(2024, 0, 31, 12))).nextMonth).toBe("2024-03-02");
  });
});
