import { afterAll, afterEach, describe, expect, it, vi } from "vitest";
import { msToNextLocalMidnight, watchLocalDay } from "./midnight";

// A zone whose clocks change, for this file only: set before the tables'
// dates are made.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const zoneBefore = env.TZ;
env.TZ = "Europe/Berlin";
afterAll(() => {
  env.TZ = zoneBefore;
});
afterEach(() => {
  vi.useRealTimers();
});

const hour = 3_600_000;

describe("the time to the next local midnight", () => {
  it.each<[string, Date, number]>([
    ["a second before", new Date(2026, 11, 31, 23, 59, 59), 1000],
    ["at midnight itself, a whole day", new Date(2027, 0, 1, 0, 0, 0), 24 * hour],
    ["noon before the spring change (23-hour day)", new Date(2026, 2, 28, 12), 12 * hour],
    ["on the day of the spring change", new Date(2026, 2, 29, 0), 23 * hour],
    ["on the day of the autumn change", new Date(2026, 9, 25, 0), 25 * hour],
  ])("%s", (_, now, ms) => {
    expect(msToNextLocalMidnight(now)).toBe(ms);
  });
});

describe("watching the local day", () => {
  it("reports each new day once, from one timer at a time", async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 31, 23, 59, 0) });
    const turns: string[][] = [];
    const stop = watchLocalDay((previous, today) => turns.push([previous, today]));
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(59_000);
    expect(turns).toEqual([]);
    await vi.advanceTimersByTimeAsync(1_100);
    expect(turns).toEqual([["2026-12-31", "2027-01-01"]]);
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(24 * hour);
    expect(turns).toEqual([
      ["2026-12-31", "2027-01-01"],
      ["2027-01-01", "2027-01-02"],
    ]);
    stop();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("waits again when its timer comes before the day has turned", async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 31, 23, 0, 0) });
    const turns: string[] = [];
    watchLocalDay((_, today) => turns.push(today));
    // The clock is set back an hour while the timer waits.
    vi.setSystemTime(new Date(2026, 11, 31, 22, 0, 0));
    await vi.advanceTimersByTimeAsync(hour + 100);
    expect(turns).toEqual([]);
    await vi.advanceTimersByTimeAsync(hour);
    expect(turns).toEqual(["2027-01-01"]);
  });

  it("reports a day that turned before it started at once", async () => {
    vi.useFakeTimers({ now: new Date(2027, 0, 1, 0, 0, 1) });
    const turns: string[][] = [];
    watchLocalDay((previous, today) => turns.push([previous, today]), "2026-12-31");
    await vi.advanceTimersByTimeAsync(0);
    expect(turns).toEqual([["2026-12-31", "2027-01-01"]]);
  });
});
