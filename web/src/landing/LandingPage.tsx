import { useRef, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { AnimatePresence, m as motion } from "framer-motion";
import { SettingsPage } from "../settings/SettingsPage";

export const revealMs = 800;
const circleSize = 100;

// The first view of a new user: a gradient, a title and "Let's start", which
// grows a white circle from the click and then gives way to the settings page.
export function LandingPage() {
  const { t } = useTranslation();
  const [showSettings, setShowSettings] = useState(false);
  const [revealing, setRevealing] = useState(false);
  const [revealOrigin, setRevealOrigin] = useState({ x: 0, y: 0 });
  const container = useRef<HTMLDivElement>(null);

  const start = (event: MouseEvent) => {
    // the first press decides where the circle grows and when the page turns
    if (revealing) return;
    const box = container.current?.getBoundingClientRect();
    // a press by keyboard grows the circle from the button's centre
    const button = event.currentTarget.getBoundingClientRect();
    const [x, y] = event.detail === 0 ? [button.left + button.width / 2, button.top + button.height / 2] : [event.clientX, event.clientY];
    setRevealOrigin({ x: x - (box?.left ?? 0), y: y - (box?.top ?? 0) });
    setRevealing(true);
    setTimeout(() => setShowSettings(true), revealMs);
  };

  return (
    <div className="app-container" data-testid="landing-page">
      <div className="white-background" />
      <AnimatePresence mode="wait">
        {!showSettings ? (
          <motion.div
            key="landing"
            ref={container}
            className="landing-container"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1, transition: { duration: 0.5 } }}
            exit={{ opacity: 0, transition: { duration: 0.2 } }}
          >
            <div className="gradient-bg" />
            {revealing && (
              <motion.div
                className="circle-reveal"
                data-testid="circle-reveal"
                style={{
                  position: "absolute",
                  top: revealOrigin.y - circleSize / 2,
                  left: revealOrigin.x - circleSize / 2,
                }}
                initial={{ scale: 0 }}
                animate={{ scale: 20 }}
                transition={{ duration: revealMs / 1000, ease: "easeInOut" }}
              />
            )}
            <motion.div className="content" initial={{ opacity: 1 }} animate={{ opacity: revealing ? 0 : 1 }} transition={{ duration: 0.4 }}>
              <motion.h1
                className="title-container"
                initial={{ opacity: 0, y: -20 }}
                animate={{ opacity: 1, y: 0 }}
                transition={{ duration: 0.8, delay: 0.2 }}
              >
                <span className="title">{t("landing.title")}</span>{" "}
                <span className="title accent">{t("landing.titleAccent")}</span>{" "}
                <span className="title">{t("landing.titleEnd")}</span>
              </motion.h1>
              <motion.button
                type="button"
                className="start-button"
                initial={{ opacity: 0, y: 20 }}
                animate={{ opacity: 1, y: 0 }}
                transition={{ duration: 0.6, delay: 0.6 }}
                whileHover={{ scale: 1.1, boxShadow: "0 8px 30px rgba(74, 108, 247, 0.4)" }}
                whileTap={{ scale: 0.95 }}
                autoFocus
                onClick={start}
              >
                {t("landing.start")}
              </motion.button>
            </motion.div>
          </motion.div>
        ) : (
          <motion.div
            key="settings"
            className="settings-container"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            transition={{ duration: 0.6, delay: 0.1 }}
          >
            <SettingsPage />
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
