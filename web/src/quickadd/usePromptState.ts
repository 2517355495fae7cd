// Binds a prompt's form to React: one form per mounted prompt, on the page's
// own commands, storage, clock and translations.
import { useEffect, useState, useSyncExternalStore } from "react";
import { i18n } from "../i18n";
import { invokeCommand } from "../shell/invokeCommand";
import { watchLocalDay } from "./midnight";
import { pageStorage } from "./prefs";
import type { FormState, PromptForm, PromptHost } from "./promptForm";

export function browserPromptHost(): PromptHost {
  return {
    invoke: invokeCommand,
    storage: pageStorage(),
    now: () => Date.now(),
    schedule: (fn, ms) => void setTimeout(fn, ms),
    alert: (text) => window.alert(text),
    translate: (key, values) => i18n.t(key, values) as string,
    blankPage: () => window.location.replace("about:blank"),
  };
}

// The form alone, for a prompt whose parts each read their own part of its state.
export function usePromptForm<F extends PromptForm<FormState>>(make: (host: PromptHost) => F): F {
  const [form] = useState(() => make(browserPromptHost()));
  useEffect(() => watchLocalDay((previous, today) => form.rollDay(previous, today)), [form]);
  return form;
}

export function usePromptState<F extends PromptForm<FormState>>(make: (host: PromptHost) => F): [F, ReturnType<F["getState"]>] {
  const form = usePromptForm(make);
  const state = useSyncExternalStore(form.subscribe, form.getState) as ReturnType<F["getState"]>;
  return [form, state];
}
