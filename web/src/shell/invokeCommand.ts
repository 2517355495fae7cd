// The pages' one bridge to the core's named commands.
import type { CommandName, Invoke } from "./commands";
import type { TallyjotInternals, TallyjotShell } from "./global";

export const commandTimeoutMs = 15000;

// add_to_notion waits for the core's own answer: its request may take the
// whole 15-second deadline and a page made late must not be reported as
// failed, so the bridge gives it well beyond that.
export const addToNotionTimeoutMs = 60000;

type RawArgs = Record<string, unknown>;
type ShellInvoke = (command: string, args?: RawArgs) => Promise<unknown>;

export interface BridgeHost {
  __TALLYJOT__?: Partial<TallyjotShell>;
  __TALLYJOT_INTERNALS__?: Partial<TallyjotInternals>;
}

// The argument object as it may be written to the console: the API key is
// replaced by its length.
export function redactArgs(args: RawArgs | undefined): RawArgs | undefined {
  if (!args || !("apiKey" in args)) return args;
  const key = args.apiKey;
  return { ...args, apiKey: typeof key === "string" ? key.length : 0 };
}

export function timeoutError(command: string, ms: number): Error {
  return new Error(`Command '${command}' timed out after ${ms}ms`);
}

export function makeInvokeCommand(host: () => BridgeHost): Invoke {
  // Decided on the first call and kept for the life of the page.
  let primary: ShellInvoke | null | undefined;

  function start(command: string, args: RawArgs | undefined): Promise<unknown> {
    const h = host();
    if (primary === undefined) {
      const shell = h.__TALLYJOT__;
      primary = shell && typeof shell.invoke === "function" ? shell.invoke.bind(shell) : null;
    }
    if (primary) {
      return Promise.resolve(primary(command, args)).then((value) => {
        console.log(`[DEBUG] Command '${command}' succeeded`);
        return value;
      });
    }
    const internals = h.__TALLYJOT_INTERNALS__;
    if (internals && typeof internals.invoke === "function") {
      return Promise.resolve(internals.invoke(command, args)).then((value) => {
        console.log(`[DEBUG] Command '${command}' succeeded (fallback)`);
        return value;
      });
    }
    return Promise.reject(new Error("The desktop shell's script interface is not available"));
  }

  function invokeCommand(command: CommandName, args?: RawArgs, timeoutMs: number = commandTimeoutMs): Promise<unknown> {
    console.log(`[DEBUG] Invoking command '${command}' with args:`, redactArgs(args));
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(timeoutError(command, timeoutMs)), timeoutMs);
    });
    let call: Promise<unknown>;
    try {
      call = start(command, args);
    } catch (error) {
      call = Promise.reject(error);
    }
    return Promise.race([call, timeout])
      .finally(() => clearTimeout(timer))
      .catch((reason: unknown) => {
        console.error(`[DEBUG] Command '${command}' failed:`, reason);
        throw reason;
      });
  }
  return invokeCommand as Invoke;
}

export const invokeCommand = makeInvokeCommand(() => window);
