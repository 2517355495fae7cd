// The turn of the local day: a prompt left open across midnight moves its
// today mark and its untouched default dates. One timer to the next local
// midnight at a time, no polling.
import { useEffect, useState } from "react";
import { localDate } from "./components/dates";

// Milliseconds from `now` to the next local midnight (a day of 23 or 25 hours
// where the clocks change).
export function msToNextLocalMidnight(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 0, 0);
  return next.getTime() - now.getTime();
}

// Timers fire a little late rather than early; a clock set meanwhile can
// still bring one before the new day: it is then set again.
const pastMidnightMs = 50;

// Calls `turned(previous, today)` ("YYYY-MM-DD") at every local midnight from
// now on, and at once when the day is no longer `from`; returns the function
// that stops it.
export function watchLocalDay(turned: (previous: string, today: string) => void, from?: string): () => void {
  let day = from ?? localDate(new Date());
  let timer: ReturnType<typeof setTimeout> | undefined;
  const arm = () => {
    const now = new Date();
    const wait = localDate(now) !== day ? 0 : msToNextLocalMidnight(now) + pastMidnightMs;
    timer = setTimeout(() => {
      const today = localDate(new Date());
      if (today !== day) {
        const previous = day;
        day = today;
        turned(previous, today);
      }
      arm();
    }, wait);
  };
  arm();
  return () => clearTimeout(timer);
}

// Today's local date, "YYYY-MM-DD", changing at midnight.
export function useLocalDay(): string {
  const [day, setDay] = useState(() => localDate(new Date()));
  useEffect(() => watchLocalDay((_, today) => setDay(today), day), []); // eslint-disable-line react-hooks/exhaustive-deps -- from the first day on
  return day;
}
