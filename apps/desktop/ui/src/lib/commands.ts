// The page's only way to the core: the typed command bindings (one function per command, generated
// from the core's command table), the MCP bridge's commands and the typed events.
import * as bindings from './bindings';
import { invoke } from './ipc';

export * as commands from './bindings';

/** The MCP bridge's commands ("plugin:toolgate|…"). */
export const toolgate = {
  status: () => invoke('plugin:toolgate|status'),
  connectionConfigs: () => invoke('plugin:toolgate|connection_configs'),
  rotateToken: () => invoke('plugin:toolgate|rotate_token'),
};

/** Every event: `listen`, `once` and `emit`, over every window. */
export const events = {
  breathingPromptAction: bindings.breathingPromptActionEvent,
  customVisualizationChanged: bindings.customVisualizationChangedEvent,
  customVisualizationPreviewCancelled: bindings.customVisualizationPreviewCancelledEvent,
  customVisualizationPreviewRequested: bindings.customVisualizationPreviewRequestedEvent,
  dataChanged: bindings.dataChangedEvent,
  notification: bindings.notificationEvent,
  onboardingCompleted: bindings.onboardingCompletedEvent,
  reminderClosed: bindings.reminderClosedEvent,
  reminderTriggered: bindings.reminderTriggeredEvent,
  sandboxMemoryExceeded: bindings.sandboxMemoryExceededEvent,
  settingsChanged: bindings.settingsChangedEvent,
  updateNotificationAction: bindings.updateNotificationActionEvent,
  updateStatus: bindings.updateStatusEvent,
};
