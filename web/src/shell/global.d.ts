// The global script object that the desktop shell injects at document start
// into every page of the app origin.

export interface ShellWindow {
  readonly label: string;
  isVisible(): Promise<boolean>;
  show(): Promise<void>;
  hide(): Promise<void>;
  setFocus(): Promise<void>;
  startDragging(): Promise<void>;
  // Events of this window only ("focus-changed"), and those naming no window.
  listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void>;
}

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
  // The label of the window the event comes from; null when it names none.
  source?: string | null;
}

export interface TallyjotShell {
  // Resolves with the command's JSON result; rejects with the core's error
  // text (a plain string).
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  currentWindow: ShellWindow;
  // Events of every window: "settings-reset", "focus-changed" (any window's,
  // payload boolean: true when gained). Resolves with the unlisten function.
  listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void>;
}

export interface TallyjotInternals {
  // Calls a command directly, without time-out or logging.
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
}

declare global {
  interface Window {
    __TALLYJOT__?: TallyjotShell;
    __TALLYJOT_INTERNALS__?: TallyjotInternals;
  }
}
