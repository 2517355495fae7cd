import "./startup";
// The pages' font, served with them (both documents load this chunk).
import "../styles/inter.css";
import { useEffect, useState } from "react";
import { LazyMotion, domMin } from "framer-motion";
import { TranslationProvider } from "../i18n/TranslationProvider";
import { installAnnouncer } from "../keyboard/announce";
import { useFocusAgainOnWindowFocus } from "../keyboard/windowFocus";
import { invokeCommand } from "../shell/invokeCommand";
import { MinimalQuickAddPrompt } from "./MinimalQuickAddPrompt";
import { QuickAddPrompt } from "./QuickAddPrompt";

const spinnerCss = "@keyframes tallyjot-root-spin { to { transform: rotate(360deg); } }";

// The quick-add role's root: reads the prompt style once and renders the
// matching prompt; "minimal" exactly gives the minimal one.
export function QuickAddPromptPage() {
  const [promptMode, setPromptMode] = useState("default");
  const [loading, setLoading] = useState(true);
  useFocusAgainOnWindowFocus();

  useEffect(() => {
    installAnnouncer();
    let failure: unknown = null;
    invokeCommand("load_settings")
      .then((settings) => {
        if (settings?.prompt_mode) {
          console.log("Loaded prompt mode:", settings.prompt_mode);
          setPromptMode(settings.prompt_mode);
        }
      })
      .catch((e: unknown) => {
        console.error("Failed to load prompt mode setting:", e);
        failure = e;
      })
      .finally(() => {
        if (failure !== null) console.warn("QuickAddPromptPage had error but proceeding with default mode:", failure);
        setLoading(false);
      });
  }, []);

  if (loading) {
    return (
      <div
        data-testid="quick-add-root-loading"
        style={{
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          height: "100vh",
          width: "100vw",
          margin: 0,
          background: "#ffffff",
          fontFamily: "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif",
          color: "#666",
          fontSize: 14,
        }}
      >
        <style>{spinnerCss}</style>
        <div
          style={{
            width: 16,
            height: 16,
            boxSizing: "border-box",
            border: "2px solid #e0e0e0",
            borderTopColor: "#5989c7",
            borderRadius: "50%",
            animation: "tallyjot-root-spin 0.8s linear infinite",
          }}
        />
        <span style={{ marginLeft: 8 }}>Loading...</span>
      </div>
    );
  }
  // The prompts' motion components animate and exit only: they need no
  // gestures, layout animations or dragging.
  return (
    <LazyMotion features={domMin}>
      <TranslationProvider>{promptMode === "minimal" ? <MinimalQuickAddPrompt /> : <QuickAddPrompt />}</TranslationProvider>
    </LazyMotion>
  );
}
