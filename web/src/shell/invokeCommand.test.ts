import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeInvokeCommand, type BridgeHost } from "./invokeCommand";

let logged: unknown[][];

beforeEach(() => {
  logged = [];
  for (const level of ["log", "error", "warn", "debug", "info"] as const) {
    vi.spyOn(console, level).mockImplementation((...args) => void logged.push(args));
  }
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const shellHost = (invoke: (c: string, a?: Record<string, unknown>) => Promise<unknown>): BridgeHost => ({
  __TALLYJOT__: { invoke: invoke as never },
});

describe("invokeCommand", () => {
  it("rejects with the time-out text after 15000 ms and ignores the late answer", async () => {
    vi.useFakeTimers();
    let answer!: (v: unknown) => void;
    const invoke = makeInvokeCommand(() => shellHost(() => new Promise((resolve) => (answer = resolve))));
    const call = invoke("add_to_notion", { properties: {} });
    const settled = vi.fn();
    call.then(settled, settled);

    await vi.advanceTimersByTimeAsync(14999);
    expect(settled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await expect(call).rejects.toThrow(new Error("Command 'add_to_notion' timed out after 15000ms"));

    answer({ id: "page" });
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toHaveBeenCalledTimes(1);
  });

  it("uses the caller's time-out in the text", async () => {
    vi.useFakeTimers();
    const invoke = makeInvokeCommand(() => shellHost(() => new Promise(() => {})));
    const call = invoke("load_settings", undefined, 250);
    const checked = expect(call).rejects.toThrow("Command 'load_settings' timed out after 250ms");
    await vi.advanceTimersByTimeAsync(250);
    await checked;
  });

  it("passes the core's error text on as it came and logs it as an error", async () => {
    const invoke = makeInvokeCommand(() => shellHost(() => Promise.reject("Invalid API key")));
    const reason = await invoke("test_notion_api", { apiKey: "k" }).catch((e: unknown) => e);
    expect(reason).toBe("Invalid API key");
    expect(logged).toContainEqual(["[DEBUG] Command 'test_notion_api' failed:", "Invalid API key"]);
  });

  it("writes the key's length, never the key", async () => {
    const key = "secret_9f8e7d6c5b4a";
    const seen: unknown[] = [];
    const invoke = makeInvokeCommand(() =>
      shellHost((_, args) => {
        seen.push(args);
        return Promise.resolve(true);
      }),
    );
    await invoke("fetch_database_schema", { apiKey: key, databaseId: "db1" });
    expect(seen).toEqual([{ apiKey: key, databaseId: "db1" }]);
    expect(logged).toContainEqual([
      "[DEBUG] Invoking command 'fetch_database_schema' with args:",
      { apiKey: key.length, databaseId: "db1" },
    ]);
    expect(JSON.stringify(logged)).not.toContain(key);
  });

  it("falls back to the internal entry, deciding once per page", async () => {
    const host: BridgeHost = { __TALLYJOT_INTERNALS__: { invoke: (() => Promise.resolve(7)) as never } };
    const invoke = makeInvokeCommand(() => host);
    expect(await invoke("is_autostart_enabled")).toBe(7);
    expect(logged).toContainEqual(["[DEBUG] Command 'is_autostart_enabled' succeeded (fallback)"]);

    host.__TALLYJOT__ = { invoke: (() => Promise.resolve(1)) as never };
    expect(await invoke("is_autostart_enabled")).toBe(7);
  });

  it("fails every call when the shell's script interface is missing", async () => {
    const invoke = makeInvokeCommand(() => ({}));
    await expect(invoke("load_settings")).rejects.toThrow("script interface is not available");
  });
});
