import { Suspense, useEffect, useState, type ReactNode } from "react";
import Box from "@mui/material/Box";
import CircularProgress from "@mui/material/CircularProgress";
import { i18n } from "./index";

// Holds the quick-add pages back until the translation layer is ready.
export function TranslationProvider({ children }: { children: ReactNode }) {
  // A layer already set up renders the children at once: the indicator
  // would only cost the prompt a render before its first.
  const [ready, setReady] = useState(() => i18n.isInitialized);

  useEffect(() => {
    console.log("TranslationProvider: Checking if i18n is ready...", {
      language: i18n.language,
      initialized: i18n.isInitialized,
    });
    const onInitialized = () => {
      console.log("i18n is ready!");
      setReady(true);
    };
    const onLanguageChanged = (language: string) => {
      console.log("Language changed to:", language);
      setReady(true);
    };
    i18n.on("initialized", onInitialized);
    i18n.on("languageChanged", onLanguageChanged);
    if (i18n.isInitialized) {
      onInitialized();
    } else {
      console.log("i18n not ready yet, waiting...");
    }
    return () => {
      i18n.off("initialized", onInitialized);
      i18n.off("languageChanged", onLanguageChanged);
    };
  }, []);

  const indicator = (
    <Box sx={{ display: "flex", alignItems: "center", justifyContent: "center", height: "100vh" }}>
      <CircularProgress />
    </Box>
  );
  if (!ready) return indicator;
  return <Suspense fallback={indicator}>{children}</Suspense>;
}
