// The quick-add form's state and its moves, apart from React: steps, values
// kept by property id, the Notes step and the submission. Both prompts'
// forms build on `PromptForm` (defaultPromptForm.ts, minimalPromptForm.ts).
// Commands, storage, timers and alerts go through a `PromptHost`.
import { buildPagePayload, NotesLimitError } from "../notion/payload";
import type { FormValue, FormValues } from "../notion/properties";
import type { SchemaProperty } from "../notion/schema";
import type { Invoke } from "../shell/commands";
import { addToNotionTimeoutMs } from "../shell/invokeCommand";
import { storageKeys } from "../shell/storageKeys";
import { isIsoDate } from "./components/dates";
import { valueForStep, type FormPosition } from "./formLogic";
import { readJsonBoolean } from "./prefs";

export type SubmissionStatus = "idle" | "submitting" | "submitted";

export interface FormState extends FormPosition {
  databaseSchema: SchemaProperty[];
  submissionStatus: SubmissionStatus;
  // a typed date that is not a date, refused at the last Next or submission
  refusedDate: string | null;
}

export interface PromptHost {
  invoke: Invoke;
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  now(): number;
  schedule(fn: () => void, ms: number): void;
  // a modal message box
  alert(text: string): void;
  translate(key: string, values?: Record<string, unknown>): string;
  // replaces the page with an empty one when the window cannot be closed
  blankPage(): void;
}

// ---- moves, as pure functions of the state ----

// The values with the step's own value stored under its property's id.
export function valuesWithCurrent(s: FormState): FormValues {
  const current = s.databaseSchema[s.currentPropertyIndex];
  return current ? { ...s.propertyValues, [current.id]: s.currentFieldValue } : s.propertyValues;
}

export function atStep(list: SchemaProperty[], index: number, values: FormValues): Partial<FormPosition> {
  return { propertyValues: values, currentPropertyIndex: index, currentFieldValue: valueForStep(list[index], values) };
}

export function startPosition(list: SchemaProperty[], values: FormValues): FormPosition {
  return { propertyValues: values, currentPropertyIndex: 0, currentFieldValue: valueForStep(list[0], values), bodyNotes: "", isOnNotesStep: false };
}

// Next: the following property, the Notes step after the last one when it is
// shown, else a submission; on the Notes step, a submission.
export function forward(s: FormState, showNotesStep: boolean): { to: Partial<FormPosition>; submit: boolean } | null {
  if (s.isOnNotesStep) return { to: {}, submit: true };
  if (!s.databaseSchema[s.currentPropertyIndex]) return null;
  const values = valuesWithCurrent(s);
  if (s.currentPropertyIndex < s.databaseSchema.length - 1) {
    return { to: atStep(s.databaseSchema, s.currentPropertyIndex + 1, values), submit: false };
  }
  if (showNotesStep) return { to: { propertyValues: values, isOnNotesStep: true }, submit: false };
  return { to: { propertyValues: values }, submit: true };
}

// Back: off the Notes step onto the last property as it was, or to the
// previous property with its stored value.
export function backward(s: FormState): Partial<FormPosition> | null {
  if (s.isOnNotesStep) return { isOnNotesStep: false };
  if (s.currentPropertyIndex <= 0) return null;
  return atStep(s.databaseSchema, s.currentPropertyIndex - 1, valuesWithCurrent(s));
}

// The first date of the form whose text is not a real date: its step and
// the text as typed.
export function firstUnreadableDate(s: FormState): { index: number; typed: string } | null {
  const values = valuesWithCurrent(s);
  for (const [index, p] of s.databaseSchema.entries()) {
    const v = values[p.id];
    if (p.type === "date" && typeof v === "string" && v !== "" && !isIsoDate(v)) return { index, typed: v };
  }
  return null;
}

export const positionKeys = ["propertyValues", "currentPropertyIndex", "currentFieldValue", "bodyNotes", "isOnNotesStep"] as const;

const emptyForm: FormState = {
  databaseSchema: [],
  propertyValues: {},
  currentPropertyIndex: 0,
  currentFieldValue: "",
  bodyNotes: "",
  isOnNotesStep: false,
  submissionStatus: "idle",
  refusedDate: null,
};

// ---- the shared store ----

export abstract class PromptForm<S extends FormState> {
  private state: S;
  private readonly listeners = new Set<() => void>();
  // read once, when the prompt opens
  readonly showNotesStep: boolean;

  protected constructor(
    protected readonly host: PromptHost,
    extra: Omit<S, keyof FormState>,
  ) {
    this.state = { ...emptyForm, ...extra } as S;
    this.showNotesStep = readJsonBoolean(host.storage, storageKeys.showNotes, true);
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getState = (): S => this.state;

  protected set(patch: Partial<S>): void {
    const before = this.state;
    this.state = { ...before, ...patch };
    this.changed(before, this.state);
    for (const l of this.listeners) l();
  }

  // After every change: the window follows the step.
  protected changed(before: S, after: S): void {
    if (
      before.currentPropertyIndex !== after.currentPropertyIndex ||
      before.databaseSchema !== after.databaseSchema ||
      before.isOnNotesStep !== after.isOnNotesStep
    ) {
      this.resize();
    }
  }

  protected abstract windowSize(): { width: number; height: number };
  protected abstract submit(): Promise<void>;
  abstract open(): void;

  protected resize(): void {
    this.host.invoke("resize_quick_add_window", this.windowSize()).catch(() => {});
  }

  protected pin(): void {
    this.host
      .invoke("set_quick_add_always_on_top", { alwaysOnTop: readJsonBoolean(this.host.storage, storageKeys.alwaysOnTop, true) })
      .catch(() => {});
  }

  protected move(to: Partial<FormPosition>): void {
    this.set(to as Partial<S>);
  }

  private get mayMove(): boolean {
    return this.state.submissionStatus === "idle" && this.state.databaseSchema.length > 0;
  }

  next(): void {
    if (!this.mayMove) return;
    const s = this.state;
    const step = forward(s, this.showNotesStep);
    if (!step) return;
    // A date that is not one is neither passed nor sent: its step is shown
    // with the text as typed and the line saying how to write a date.
    const unreadable = firstUnreadableDate(s);
    const onIt = unreadable !== null && !s.isOnNotesStep && unreadable.index === s.currentPropertyIndex;
    if (unreadable && (onIt || step.submit)) {
      if (!onIt) this.move({ ...atStep(s.databaseSchema, unreadable.index, valuesWithCurrent(s)), isOnNotesStep: false });
      this.set({ refusedDate: unreadable.typed } as Partial<S>);
      return;
    }
    this.move(step.to);
    if (step.submit) void this.submit();
  }

  back(): void {
    if (!this.mayMove) return;
    const to = backward(this.state);
    if (!to) return;
    this.move(to);
    if (this.state.refusedDate !== null) this.set({ refusedDate: null } as Partial<S>);
  }

  edit(value: FormValue): void {
    this.set({ currentFieldValue: value, refusedDate: null } as Partial<S>);
  }

  editNotes(text: string): void {
    this.set({ bodyNotes: text } as Partial<S>);
  }

  // Whether a date step starts at today's date.
  protected datesStartToday(): boolean {
    return false;
  }

  // The local day turned: a date still at the start value of the previous day
  // moves to the new one; a date the user chose or typed stays.
  rollDay(previous: string, today: string): void {
    if (!this.datesStartToday() || this.state.submissionStatus !== "idle") return;
    const s = this.state;
    const values = { ...s.propertyValues };
    let moved = false;
    for (const p of s.databaseSchema) {
      if (p.type === "date" && values[p.id] === previous) {
        values[p.id] = today;
        moved = true;
      }
    }
    const patch: Partial<FormState> = { propertyValues: values };
    const current = s.isOnNotesStep ? undefined : s.databaseSchema[s.currentPropertyIndex];
    if (current?.type === "date" && s.currentFieldValue === previous) {
      patch.currentFieldValue = today;
      moved = true;
    }
    if (moved) this.set(patch as Partial<S>);
  }


  // The form as a new page. The core's own answer decides, however long its
  // request takes.
  protected async addPage(): Promise<void> {
    const s = this.state;
    let payload;
    try {
      payload = buildPagePayload(valuesWithCurrent(s), s.databaseSchema, s.bodyNotes);
    } catch (error) {
      if (!(error instanceof NotesLimitError)) throw error;
      throw new Error(this.host.translate("quickAdd.errors.tooManyNoteLines", { count: error.lines, limit: error.limit }));
    }
    await this.host.invoke("add_to_notion", { ...payload }, addToNotionTimeoutMs);
  }
}
