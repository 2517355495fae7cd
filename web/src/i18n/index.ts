// The translation layer: configuration, language detector and start-up.
import i18n, { type LanguageDetectorAsyncModule } from "i18next";
import { initReactI18next } from "react-i18next";
import type { CommandResult } from "../shell/commands";
import type { TallyjotInternals } from "../shell/global";
import { de } from "./de";
import { en } from "./en";

export const supportedLanguages = ["en", "de"] as const;

// A core that never answers must not leave the page waiting for ever.
export const detectorTimeoutMs = 3000;

function isSupported(code: unknown): code is string {
  return typeof code === "string" && (supportedLanguages as readonly string[]).includes(code);
}

function withTimeout<T>(promise: Promise<T>, command: string, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`Command '${command}' timed out after ${ms}ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// The saved language when it is supported, else the system's when supported,
// else English. Calls the shell's internal entry directly.
export async function detectLanguage(
  internals: Partial<TallyjotInternals> | undefined,
  timeoutMs: number = detectorTimeoutMs,
): Promise<string> {
  try {
    if (!internals || typeof internals.invoke !== "function") {
      throw new Error("The desktop shell's script interface is not available");
    }
    const call = <C extends "load_settings" | "get_system_locale">(command: C) =>
      withTimeout(Promise.resolve(internals.invoke!<CommandResult<C>>(command)), command, timeoutMs);
    const snapshot = await call("load_settings");
    const saved = snapshot?.language;
    if (saved && isSupported(saved)) {
      console.log("Using saved user language preference:", saved);
      return saved;
    }
    const locale = await call("get_system_locale");
    console.log("Detected system language:", locale);
    return isSupported(locale) ? locale : "en";
  } catch (error) {
    console.error("Failed to detect language, falling back to English:", error);
    return "en";
  }
}

export const settingsLanguageDetector: LanguageDetectorAsyncModule = {
  type: "languageDetector",
  async: true,
  callbackApi: true,
  init() {},
  detect(callback) {
    void detectLanguage(window.__TALLYJOT_INTERNALS__).then(callback);
  },
  cacheUserLanguage() {},
};

export const translationResources = {
  en: { translation: en },
  de: { translation: de },
};

// Starts the layer once per page; the page does not wait for it.
export function initTranslations(): void {
  // the document's language is the interface's, for screen readers
  i18n.on("languageChanged", (code: string) => {
    if (typeof document !== "undefined") document.documentElement.lang = code;
  });
  i18n
    .use(settingsLanguageDetector)
    .use(initReactI18next)
    .init({
      resources: translationResources,
      ns: ["translation"],
      defaultNS: "translation",
      fallbackLng: "en",
      interpolation: { escapeValue: false },
      debug: false,
    })
    .catch((error: unknown) => console.error("Failed to initialise translations:", error));
}

export { i18n };
