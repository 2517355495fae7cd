import { HashRouter, Navigate, Route, Routes } from "react-router-dom";
import { App } from "./App";

// "/" is the only route; any other hash path goes back to it.
export function SettingsRoot() {
  return (
    <HashRouter>
      <Routes>
        <Route path="/" element={<App />} />
        <Route path="*" element={<Navigate to="/" replace />} />
      </Routes>
    </HashRouter>
  );
}
