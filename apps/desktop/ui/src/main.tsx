import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { osName, windowLabel } from './lib/ipc';
import { Stub } from './windows/Stub';

// Each window loads this page; its label picks what the page shows.
const roots: Record<string, () => React.ReactElement> = {
  settings: () => <Stub title="Settings" />,
  breathing_prompt: () => <Stub title="Breathe" />,
  micro_breath_reminders: () => <Stub title="Micro Breath" />,
  notification: () => <Stub title="Notification" />,
  visualization_preview: () => <></>,
};

document.documentElement.dataset.os = osName();
const label = windowLabel();
const Root = roots[label];
if (!Root) throw new Error(`no root for window ${label}`);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
