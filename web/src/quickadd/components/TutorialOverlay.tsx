// The three-card introduction of the default prompt.
import { useEffect, useRef, useState } from "react";
import { AnimatePresence, m as motion } from "framer-motion";
import Button from "@mui/material/Button";
import { useDialogFocus } from "../../keyboard/dialogFocus";
import type { TutorialCard } from "../tutorialCards";

// the confetti at the tutorial's end comes with it
export { default as Confetti } from "react-confetti";

const gradients = [
  "linear-gradient(45deg, #f3e5f5 0%, #e1f5fe 100%)",
  "linear-gradient(45deg, #e8f5e9 0%, #f1f8e9 100%)",
  "linear-gradient(45deg, #fff3e0 0%, #ffe0b2 100%)",
  "linear-gradient(45deg, #fce4ec 0%, #f8bbd0 100%)",
];

export interface TutorialOverlayProps {
  open: boolean;
  cards: TutorialCard[];
  index: number;
  onNext(): void;
  onSkip(): void;
  skipLabel: string;
  nextLabel: string;
  gotItLabel: string;
}

function useInnerSize() {
  const [size, setSize] = useState({ width: window.innerWidth, height: window.innerHeight });
  useEffect(() => {
    const onResize = () => setSize({ width: window.innerWidth, height: window.innerHeight });
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return size;
}

export function TutorialOverlay({ open, cards, index, onNext, onSkip, skipLabel, nextLabel, gotItLabel }: TutorialOverlayProps) {
  const { width, height } = useInnerSize();
  const card = cards[index];
  const last = index >= cards.length - 1;
  // a modal dialog: the focus stays on its buttons while it is open
  const dialog = useRef<HTMLDivElement>(null);
  useDialogFocus(open && card !== undefined, dialog);
  return (
    <AnimatePresence>
      {open && card ? (
        <motion.div
          key="tutorial"
          data-testid="tutorial"
          ref={dialog}
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.3 }}
          style={{ position: "fixed", inset: 0, zIndex: 2000 }}
        >
          <div onClick={onNext} style={{ position: "absolute", inset: 0, background: "rgba(0, 0, 0, 0.6)" }} />
          <AnimatePresence mode="wait">
            <motion.div
              key={card.id}
              role="dialog"
              aria-modal="true"
              aria-label={card.title}
              aria-describedby="tutorial-content"
              initial={{ opacity: 0 }}
              animate={{ opacity: 1, transition: { duration: 0.35 } }}
              exit={{ opacity: 0, transition: { duration: 0.25 } }}
              style={{
                position: "absolute",
                top: Math.max(0, height / 2 - 95),
                left: Math.max(0, width / 2 - 150),
                width: 300,
                height: 190,
                borderRadius: 12,
                border: "1px solid rgba(0,0,0,0.08)",
                boxShadow: "0 8px 24px rgba(0,0,0,0.25)",
                background: gradients[index % 4],
                color: "#2c2c2c",
                padding: "18px 20px",
                display: "flex",
                flexDirection: "column",
                boxSizing: "border-box",
              }}
            >
              <h2 style={{ fontSize: "1.1rem", fontWeight: 600, margin: "0 0 8px" }}>{card.title}</h2>
              <div id="tutorial-content" style={{ minHeight: "2.5em", fontSize: 14, flex: 1 }}>
                {card.content}
              </div>
              <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
                <span style={{ fontSize: 12, color: "#555", flex: 1 }}>
                  {index + 1} / {cards.length}
                </span>
                <Button size="small" onClick={onSkip} sx={{ color: "#555", textTransform: "none" }}>
                  {skipLabel}
                </Button>
                <Button size="small" variant="contained" onClick={onNext} sx={{ textTransform: "none" }}>
                  {last ? gotItLabel : nextLabel}
                </Button>
              </div>
            </motion.div>
          </AnimatePresence>
        </motion.div>
      ) : null}
    </AnimatePresence>
  );
}
