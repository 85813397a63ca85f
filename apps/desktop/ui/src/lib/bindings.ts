// Generated from the command table by export_bindings when the program is built: do not edit.
// The build fails when this file and the table differ; regenerate it with
//   build/test/apps/desktop/export_bindings --write apps/desktop/ui/src/lib/bindings.ts
/* eslint-disable */
import { emit, invoke, listen, once, type Channel, type EventRecord, type UnlistenFn } from './transport';

export type AppWindow = "BreathingPrompt" | "MicroBreath" | "Settings" | "Notification" | "VisualizationPreview";

/**
 * Metrona's activities plus the app-side gates that decide whether a due
 * reminder is shown.
 */
export type SchedulerSnapshot = {
  activities: ActivityView[];
  gates: Gates;
  /**
   * Oldest first.
   */
  decisions: DecisionRecord[];
};

/**
 * An engine activity as the frontend sees it. The engine's own serialised form writes
 * durations as whole seconds in unsigned 64-bit integers, more than the pages' numbers
 * can hold, so every duration is flattened to fractional seconds here.
 */
export type ActivityView = {
  id: Ritual;
  schedule: ActivityScheduleView;
  state: ActivityStateView;
  /**
   * Elapsed ticking time for interval activities.
   */
  elapsed_secs: number;
  activation_target: ActivationTargetView;
  last_run_at: string | null;
  created_at: string;
};

/**
 * Metrona activity ids.
 */
export type Ritual = {
  Interval: Reminder;
} | {
  Snoozed: Reminder;
} | "EndPause";

/**
 * A reminder the user sees. Each has its own window.
 */
export type Reminder = "BreathingPrompt" | "MicroBreath";

export type ActivityScheduleView = {
  FixedInterval: {
    secs: number;
  };
} | {
  RandomInterval: {
    min_secs: number;
    max_secs: number;
  };
} | {
  Scheduled: {
    date: string;
  };
};

export type ActivityStateView = "Idle" | "Running" | {
  Snoozed: number;
} | {
  Disabled: ActivityStateView;
} | "Completed" | "Gc";

export type ActivationTargetView = {
  Secs: number;
} | {
  Date: string;
};

/**
 * The inputs `decide` reads, as they are now.
 */
export type Gates = {
  paused: boolean;
  /**
   * End of a timed pause.
   */
  paused_until: string | null;
  auto_paused: boolean;
  completed_onboarding: boolean;
  micro_enabled: boolean;
  within_active_hours: boolean;
  on_screen: Reminder | null;
};

/**
 * What happened to a reminder when it came due.
 */
export type DecisionRecord = {
  ritual: Ritual;
  outcome: Outcome;
  reason: string | null;
  at: string;
};

export type Outcome = "Show" | "Skip" | "Retry";

/**
 * A reminder window was shown.
 */
export type ReminderTriggered = {
  reminder: Reminder;
  mode: ReminderMode;
};

export type ReminderMode = "Immediate" | {
  Offer: {
    text: string | null;
  };
};

export type ReminderClosed = {
  reminder: Reminder;
};

/**
 * Shown in the notification window; emitted to the frontend as an event.
 */
export type Notification = {
  notification_type: NotificationType;
  /**
   * Seconds before the notification dismisses itself.
   */
  duration: number;
  /**
   * Numbers the card; the frontend sends its answer with it, so that an answer
   * only ever counts for the card it was given to.
   */
  id: number;
};

export type NotificationType = "BreathingPrompt" | "UpdateReady";

/**
 * The answer to one reminder card, emitted by the frontend as "breathing-prompt-action".
 */
export type BreathingPromptAnswer = {
  /**
   * The `id` of the card answered.
   */
  id: number;
  action: BreathingPromptAction;
};

/**
 * The user's answer to the breathing prompt preamble, emitted by the frontend.
 */
export type BreathingPromptAction = "StartNow" | "Skip" | {
  Snooze: number;
} | "Finished";

/**
 * The answer to one update card, emitted by the frontend as "update-notification-action".
 */
export type UpdateNotificationAnswer = {
  /**
   * The `id` of the card answered.
   */
  id: number;
  action: UpdateNotificationAction;
};

/**
 * The user's answer to the update notification, emitted by the frontend.
 */
export type UpdateNotificationAction = "RestartNow" | "Download" | "Later";

export type Settings = {
  pattern: BreathingPatternConfig;
  scheduler: SchedulerConfig;
  micro_reminders: MicroRemindersSettings;
  auto_pause: AutoPauseSettings;
  visuals: VisualsSettings;
  launch_at_login: boolean;
  completed_onboarding: boolean;
  shortcuts: Shortcuts;
  streak_settings: StreakSettings;
  auto_download_updates: boolean;
  mcp_settings: MCPSettings;
  /**
   * Shared with the mobile app; desktop has no haptic engine and no UI for it yet.
   */
  haptics: HapticsSettings;
};

export type BreathingPatternConfig = {
  Static: BreathingPatternConfigStatic;
} | {
  Playlist: BreathingPatternConfigPlaylist;
};

export type BreathingPatternConfigStatic = {
  preset_id: number;
  /**
   * Seconds of get-ready countdown before the first round, 0 for none.
   */
  countdown_seconds: number;
  rounds: number;
};

/**
 * A playlist plays its own sections and rounds; only the countdown is kept here.
 */
export type BreathingPatternConfigPlaylist = {
  playlist_id: number;
  /**
   * Seconds of get-ready countdown before the first section, 0 for none.
   */
  countdown_seconds: number;
};

/**
 * How [`BreathingPatternConfigPlaylist`] is read. Files from before the
 * countdown moved off the playlist row have no `countdown_seconds`.
 */
export type BreathingPatternConfigPlaylistRepr = {
  playlist_id: number;
  countdown_seconds: number;
};

export type SchedulerConfig = {
  interval: IntervalMode;
  active_hours: ActiveHours | null;
};

export type IntervalMode = {
  mode: "fixed";
  minutes: number;
} | {
  mode: "random";
  min_minutes: number;
  max_minutes: number;
};

/**
 * Whole local hours, `start` inclusive and `end` exclusive.
 */
export type ActiveHours = {
  start: number;
  end: number;
};

export type MicroRemindersSettings = {
  enabled: boolean;
  interval_minutes: number;
  rounds: number;
  preset_id: number | null;
};

/**
 * Deserialization target for [`MicroRemindersSettings`]; see
 * [`AutoPauseSettingsRepr`].
 */
export type MicroRemindersSettingsRepr = {
  enabled: boolean;
  interval_minutes: number;
  rounds: number;
  preset_id: number | null;
};

/**
 * Smart pause: hold reminders while something else needs the user. Each
 * switch is independent of the other.
 */
export type AutoPauseSettings = {
  /**
   * Pause while any app is using the microphone or camera.
   */
  meetings: boolean;
  /**
   * Pause while a game is running or in focus.
   */
  games: boolean;
};

/**
 * Deserialization target for [`AutoPauseSettings`]. Keeping the defaults
 * and the legacy shape off the struct itself keeps them out of the type the
 * frontend reads, where every field is set.
 *
 * Order matters: untagged tries the variants top to bottom, and
 * [`AutoPauseSettingsV1`] defaults every field, so it matches any map. The V2
 * arm must come first and must not default its fields, or a file written by
 * V2 would be read as V1.
 */
export type AutoPauseSettingsVersioned = AutoPauseSettingsRepr | AutoPauseSettingsV1;

/**
 * Field-for-field mirror of [`AutoPauseSettings`], parsing the current shape
 * without recursing back into `AutoPauseSettings::deserialize`.
 */
export type AutoPauseSettingsRepr = {
  meetings: boolean;
  games: boolean;
};

/**
 * The shape before the switches were independent: `enabled` was both the
 * meetings switch and a master switch over games.
 */
export type AutoPauseSettingsV1 = {
  enabled: boolean;
  games: boolean;
};

export type VisualsSettings = {
  fullscreen: boolean;
  visualization: BreathVisualization;
  theme: ThemeMode;
};

/**
 * What `VisualsSettings` is read as. It has no reader of its own, so the two
 * forms here are the only ones a visuals section can be read in.
 *
 * The order matters: the forms are tried first to last, and
 * `VisualsSettingsV1` defaults every member, so it reads any object. The
 * current form comes first and defaults none of its members; otherwise a file
 * written in it would be read as the older form, which has no `visualization`,
 * and the orb would fall back to `Uneven` / 20 on every save and every start.
 */
export type VisualsSettingsVersioned = VisualsSettingsRepr | VisualsSettingsV1;

/**
 * Field-for-field mirror of [`VisualsSettings`], parsing the current shape
 * without recursing back into `VisualsSettings::deserialize`.
 *
 * `theme` is optional because files written before it existed are still V2.
 * Required, they would fall through to V1 and reset the visualization. It
 * stays an `Option` past parsing so an MCP patch that leaves it out keeps the
 * stored theme.
 */
export type VisualsSettingsRepr = {
  fullscreen: boolean;
  visualization: BreathVisualization;
  theme: ThemeMode | null;
};

export type BreathVisualization = {
  FlatOrbVisualization: FlatOrbVisualization;
} | {
  Orb3DVisualization: Orb3DVisualization;
} | {
  CustomVisualization: CustomVisualizationRef;
};

export type FlatOrbVisualization = {
  orb_animation_mode: FlatOrbAnimationMode;
  orb_unevenness: number;
};

export type FlatOrbAnimationMode = "Default" | "Uneven";

export type Orb3DVisualization = Record<string, never>;

/**
 * Points at a row in the `custom_visualization` table. The frontend falls
 * back to the 3D orb when the row is missing or the module fails.
 */
export type CustomVisualizationRef = {
  id: number;
};

/**
 * Light or dark, or whatever the OS is set to. Dark is the default on every
 * platform, the website included (`WebThemeProvider`).
 */
export type ThemeMode = "System" | "Light" | "Dark";

export type VisualsSettingsV1 = {
  fullscreen: boolean;
  orb_animation_mode: string;
  orb_unevenness: number;
};

export type Shortcuts = { [key in ShortCutEvent]?: Shortcut[] };

export type ShortCutEvent = "BreathingStarted" | "BreathingEnded" | "MicroBreathStarted" | "MicroBreathEnded";

/**
 * A shortcut in the Shortcuts app, by its name.
 */
export type Shortcut = {
  name: string;
};

export type StreakSettings = {
  enabled: boolean | null;
  criteria: SessionStreakCriteria;
};

export type SessionStreakCriteria = {
  /**
   * The minium average completion rate days sessions has to have to be seen as a streak day
   */
  min_completion: StreakMinCompletion;
  /**
   * Days that don't have to be completed to keep a streak going.
   * A break day is always a rest day, even if its sessions meet the criteria, and can't start a streak.
   */
  break_days: BreakDayCriteria;
};

export type StreakMinCompletion = {
  CompletionRate: number;
} | {
  BreathCycles: number;
} | {
  MinSessionCount: number;
};

export type BreakDayCriteria = {
  DynamicSkipDays: DynamicSkipDays;
} | {
  FixedRestDays: FixedRestDays;
};

export type DynamicSkipDays = {
  allowed: number;
};

export type FixedRestDays = {
  rest_days: WeekdayRepr[];
};

export type WeekdayRepr = "Mon" | "Tue" | "Wed" | "Thu" | "Fri" | "Sat" | "Sun";

export type MCPSettings = {
  enabled: boolean;
};

/**
 * How breathing sessions feel on devices with a haptic engine.
 */
export type HapticsSettings = {
  /**
   * 1 to 100. 60 is the strength the haptics were tuned at.
   */
  strength: number;
  theme: HapticsTheme;
};

/**
 * What plays along with a breathing session.
 */
export type HapticsTheme = {
  type: "metronome";
} | {
  type: "tidal";
};

export type DistributionPlatform = "BuiltInUpdater" | "MacAppStore" | "SystemPackages";

/**
 * Emitted to the frontend as an event whenever it changes.
 */
export type UpdateStatus = {
  state: "idle";
} | {
  state: "checking";
} | {
  state: "available";
  version: string;
} | {
  state: "downloading";
  version: string;
  progress: number | null;
} | {
  state: "ready";
  version: string;
} | {
  state: "installing";
  version: string;
} | {
  state: "error";
  message: string;
};

export type QueuedPattern = {
  PresetOrPlaylist: BreathingPatternConfig;
} | {
  Custom: CustomPattern;
};

export type CustomPattern = {
  countdown_seconds: number;
  rounds: number;
  pattern: BreathCyclePattern;
};

export type BreathCyclePattern = {
  /**
   * Seconds, fractions allowed.
   */
  inhale: number;
  /**
   * Seconds, fractions allowed. 0 skips the phase.
   */
  hold_in: number;
  /**
   * Seconds, fractions allowed.
   */
  exhale: number;
  /**
   * Seconds, fractions allowed. 0 skips the phase.
   */
  hold_out: number;
};

export type BreathCyclePreset = {
  id: number;
  label: string;
  description: string;
  pattern: BreathCyclePattern;
  /**
   * Set for built-in presets, which are read-only and are brought up to date
   * from the table in `breath_pattern_builtins` at every start.
   */
  builtin_key: BuiltinPreset | null;
};

export type BuiltinPreset = "just_breathe" | "box" | "4_7_8" | "trikona_a" | "trikona_b";

export type BreathCyclePresetCreatePayload = {
  label: string;
  description: string;
  pattern: BreathCyclePattern;
};

export type Playlist = {
  id: number;
  name: string;
  description: string;
  sections: PlaylistSection[];
};

export type PlaylistSection = {
  breath_cycle_preset_id: number;
  /**
   * Breath cycles of the preset to run.
   */
  rounds: number;
  /**
   * Position in the playlist, starting at 0.
   */
  seq: number;
};

export type PlaylistCreatePayload = {
  name: string;
  description: string;
  sections: PlaylistSection[];
};

export type CustomVisualization = {
  id: number;
  name: string;
  description: string;
  /**
   * ES module source. See `apps/desktop/ui/src/sandbox/contract.ts`.
   */
  source: string;
  /**
   * The app draws the phase countdown in the centre, on top of the module.
   */
  show_counter: boolean;
  /**
   * Moves the countdown onto the module's subject when it isn't centred.
   */
  counter_offset: CounterOffset;
  /**
   * Colour of the countdown, `#rgb` or `#rrggbb`, for modules whose
   * palette the default violet doesn't suit. `None` is the default.
   */
  counter_color: string | null;
  /**
   * Starts at 1 and increments on every update.
   */
  revision: number;
  /**
   * The last runtime error of the current revision. Cleared on update.
   */
  last_error: CustomVisualizationError | null;
  created_at: string;
  updated_at: string;
};

/**
 * Where the app draws the phase countdown, relative to the centre of the
 * visualization, in fractions of its shorter side: `x` to the right, `y`
 * down. `{ x: 0, y: -0.1 }` is 10% of the shorter side above the centre.
 * Each component is within ±0.5.
 */
export type CounterOffset = {
  x: number;
  y: number;
};

export type CustomVisualizationError = {
  kind: CustomVisualizationErrorKind;
  message: string;
  stack: string | null;
  revision: number;
  at: string;
};

export type CustomVisualizationErrorKind = "error" | "timeout" | "unsupported";

/**
 * A visualization without its source, for listings.
 */
export type CustomVisualizationSummary = {
  id: number;
  name: string;
  description: string;
  show_counter: boolean;
  counter_offset: CounterOffset;
  counter_color: string | null;
  revision: number;
  last_error: CustomVisualizationError | null;
  updated_at: string;
};

/**
 * What the runner reports. Stored as `CustomVisualizationError`.
 */
export type CustomVisualizationErrorReport = {
  kind: CustomVisualizationErrorKind;
  message: string;
  stack: string | null;
};

export type CustomVisualizationPreviewResult = {
  /**
   * Set when the module failed, in which case there are no frames.
   */
  error: CustomVisualizationErrorReport | null;
  frames: PreviewFrame[];
  stats: PreviewStats | null;
};

export type PreviewFrame = {
  /**
   * When in the breath it was taken, e.g. "inhale 50%".
   */
  label: string;
  png_base64: string;
};

export type PreviewStats = {
  /**
   * Frames rendered for the whole cycle.
   */
  frames: number;
  /**
   * CPU time of the module's `render()`.
   */
  avg_render_ms: number;
  max_render_ms: number;
  /**
   * `render()` plus waiting for the GPU work it queued; 2D modules have none.
   */
  avg_frame_ms: number;
  max_frame_ms: number;
  gpu: PreviewGpu | null;
};

export type PreviewGpu = {
  webgl2: boolean;
  /**
   * `EXT_color_buffer_float`: rendering to float textures, which GPGPU needs at full precision.
   */
  float_render_targets: boolean;
  max_texture_size: number;
};

/**
 * Emitted whenever a custom visualization changes, from the MCP tools or the
 * runner's error reports, so open windows can reload it.
 */
export type CustomVisualizationChanged = {
  id: number;
  revision: number;
  change: CustomVisualizationChange;
};

export type CustomVisualizationChange = "Created" | "Updated" | "Deleted" | "ErrorReported" | "ErrorCleared";

/**
 * Sent to the preview window only.
 */
export type CustomVisualizationPreviewRequested = {
  request_id: number;
  source: string;
  pattern: BreathCyclePattern;
  width: number;
  height: number;
  background: PreviewBackground;
  /**
   * Marks where the app would draw the phase countdown.
   */
  counter_offset: CounterOffset | null;
};

/**
 * What the snapshots are drawn on. The real prompt is see-through, so check
 * both themes.
 */
export type PreviewBackground = "dark" | "light" | "transparent";

/**
 * The tool gave up on the request; the window should stop working on it.
 */
export type CustomVisualizationPreviewCancelled = {
  request_id: number;
};

/**
 * Sent to the window whose module made the shared web process grow past the limit: the
 * page stops that module (its worker and frame) and reports the failure.
 */
export type SandboxMemoryExceeded = {
  /**
   * The number `watch_sandbox_memory` gave the run.
   */
  run: number;
  /**
   * The failure to report for the module, of kind `error`.
   */
  message: string;
};

export type BreathSessionStatsCreatePayload = {
  started_date: string;
  completed_date: string | null;
  completion_type: BreathSessionCompletionType;
  sequences: BreathSessionSequences;
};

/**
 * Serializes to the same lowercase strings used for the SQLite column, so the
 * IPC value and the stored value are identical.
 */
export type BreathSessionCompletionType = "finished" | "skipped" | "snoozed";

/**
 * The sequences of a session, kept in one JSON column. Over IPC it is a plain
 * array of sequences, with no wrapping object.
 */
export type BreathSessionSequences = BreathSessionSequenceStats[];

export type BreathSessionSequenceStats = {
  phases: BreathSessionSequencePhaseStats[];
};

export type BreathSessionSequencePhaseStats = {
  phase_type: BreathPhaseType;
  duration_ms: number;
  completion_rate: number;
};

/**
 * Serializes to the same strings the frontend already uses for `PhaseType`,
 * plus "countdown" for the get-ready phase before breathing begins.
 */
export type BreathPhaseType = "countdown" | "inhale" | "hold-in" | "exhale" | "hold-out";

export type BreathSessionStats = {
  id: number;
  started_date: string;
  completed_date: string | null;
  completion_type: BreathSessionCompletionType;
  sequences: BreathSessionSequences;
};

export type AggregationQuery = {
  period: AggregationPeriod;
  created_date_filter: AggregationDateFilter | null;
};

export type AggregationPeriod = "DiscreteSession" | "Day" | "Week" | "Month" | "Year";

export type AggregationDateFilter = {
  from: string;
  to: string;
};

export type AggregationStats = {
  total: AggregationGroupStatsWithComputed;
  period_groups: { [key in string]: AggregationGroupStatsWithComputed };
};

export type AggregationGroupStatsWithComputed = {
  stats: AggregationGroupStats;
  computed: ComputedGroupStats;
};

export type AggregationGroupStats = {
  completion_total: number;
  finished_session_count_total: number;
  /**
   * Total number of skipped sessions for the group
   */
  skipped_session_count_total: number;
  /**
   * Total number of snoozed sessions for the group
   */
  snoozed_session_count_total: number;
  /**
   * Full breath cycles taken in the group.
   */
  breath_cycle_count: number;
  /**
   * Total time spent inhaling in the aggregated group, in seconds.
   */
  inhalation_seconds_total: number;
  /**
   * Total time spent holding the breath in in the aggregated group, in seconds.
   */
  in_hold_seconds_total: number;
  /**
   * Total time spent exhaling in the aggregated group, in seconds.
   */
  exhalation_seconds_total: number;
  /**
   * Total time spent holding the breath out in the aggregated group, in seconds.
   */
  out_hold_seconds_total: number;
};

export type ComputedGroupStats = {
  session_count: number;
  completion_rate: number;
};

export type StreakQuery = {
  created_date_filter: AggregationDateFilter | null;
};

export type StreaksAggregation = {
  /**
   * The base streaks used
   */
  streaks: Streaks;
  /**
   * Computed streaks stats like: longest_streak
   */
  computed: ComputedStreakStats;
};

export type Streaks = {
  /**
   * The streaks of this streaks aggregation, grouped by individual streaks.
   */
  streaks: StreakDay[][];
};

export type StreakDay = {
  kind: "practiced";
  date: string;
  stats: AggregationGroupStatsWithComputed;
} | {
  kind: "rest";
  date: string;
  /**
   * Set if sessions were done on the day, whether or not they met the criteria.
   */
  stats: AggregationGroupStatsWithComputed | null;
};

export type ComputedStreakStats = {
  /**
   * The streak that is still alive today, if any.
   */
  current_streak: StreakDay[] | null;
  /**
   * The longest streak within the streaks aggregation, in calendar days (rest days included).
   */
  longest_streak: StreakDay[] | null;
};

export type SessionsStreakCriteriaCompletionProgress = {
  BreathCycles: {
    target: number;
    current: number;
    progress: number;
  };
} | {
  CompletionRate: {
    target: number;
    current: number;
    progress: number;
  };
} | {
  MinSessionCount: {
    target: number;
    current: number;
    progress: number;
  };
};

export type InsightsQuery = {
  /**
   * Sessions started in this range. All time when none.
   */
  created_date_filter: AggregationDateFilter | null;
};

/**
 * Detail stats for a range of sessions, the nitty gritty shown under the stats bar chart.
 */
export type SessionInsights = {
  /**
   * The aggregated totals of every session in the range.
   */
  totals: AggregationGroupStatsWithComputed;
  /**
   * Seconds actually spent breathing, countdowns excluded.
   */
  total_breathing_seconds: number;
  avg_session_seconds: number;
  longest_session_seconds: number;
  avg_breaths_per_session: number;
  /**
   * The first session started in the range, none without sessions.
   */
  first_session_date: string | null;
  /**
   * Exhalation time per second of inhalation. Above 1 the exhale is the longer, calming, part of the breath.
   */
  exhale_inhale_ratio: number;
  /**
   * Seconds per full breath cycle, holds included.
   */
  avg_breath_seconds: number;
  breaths_per_minute: number;
  /**
   * Sessions by the local time of day they were started.
   */
  time_of_day: TimeOfDayCounts;
  /**
   * Sessions by the local weekday they were started, Monday first.
   */
  weekday_counts: [number, number, number, number, number, number, number];
  /**
   * Local calendar days with at least one session.
   */
  active_days: number;
  /**
   * Local calendar days from the start of the range through today, both included.
   * Without a range start, the range starts on the day of the first session.
   */
  span_days: number;
  /**
   * `active_days / span_days`, 0-1.
   */
  consistency: number;
  /**
   * Average completion of the skipped and snoozed sessions, 0-1.
   */
  partial_completion_avg: number;
};

export type TimeOfDayCounts = {
  /**
   * 05:00 - 12:00
   */
  morning: number;
  /**
   * 12:00 - 17:00
   */
  afternoon: number;
  /**
   * 17:00 - 22:00
   */
  evening: number;
  /**
   * 22:00 - 05:00
   */
  night: number;
};

export type Status = {
  running: boolean;
  url: string | null;
  port: number | null;
  tools: string[];
  clients: ConnectedClient[];
  pendingRequests: AccessRequest[];
};

export type ConnectedClient = {
  key: string;
  name: string | null;
  version: string | null;
  userAgent: string | null;
  firstSeen: number;
  lastSeen: number;
};

export type AccessRequest = {
  id: number;
  client: ConnectedClient;
};

export type ConnectionConfigs = {
  name: string;
  url: string;
  token: string;
  claudeCode: string;
  cursor: JsonValue;
  vscode: JsonValue;
  codex: string;
  claudeDesktop: JsonValue | null;
};

/**
 * Any JSON value.
 */
export type JsonValue = unknown;

/**
 * The label of a window: the page reads it to know which window it is in.
 */
export type WindowLabel = "breathing_prompt" | "micro_breath_reminders" | "settings" | "notification" | "visualization_preview";

/**
 * Every command: its arguments (camelCase keys) and its answer.
 */
export type Commands = {
  close_prompt: {
    args: {
      window: AppWindow;
    };
    result: null;
  };
  snooze_prompt: {
    args: {
      delaySeconds: number;
    };
    result: null;
  };
  /**
   * Stream metrona snapshots to `on_snapshot` every `interval_ms`.
   * Returns an id for `scheduler_snapshot_unsubscribe`.
   */
  scheduler_snapshot_subscribe: {
    args: {
      intervalMs: number;
      onSnapshot: Channel<SchedulerSnapshot>;
    };
    result: number;
  };
  scheduler_snapshot_unsubscribe: {
    args: {
      id: number;
    };
    result: null;
  };
  load_settings: {
    args: Record<string, never>;
    result: Settings;
  };
  /**
   * Rejects settings that are out of range. See `SettingsManager::update`.
   */
  save_settings: {
    args: {
      newSettings: Settings;
    };
    result: null;
  };
  /**
   * Dev builds only: writes a base64 file to the system Downloads folder, for
   * the visualization preview's snapshot button. Returns the saved path.
   */
  dev_save_to_downloads: {
    args: {
      fileName: string;
      dataBase64: string;
    };
    result: string;
  };
  get_distribution_platform: {
    args: Record<string, never>;
    result: DistributionPlatform;
  };
  updater_status: {
    args: Record<string, never>;
    result: UpdateStatus;
  };
  /**
   * "Check for updates" in Settings. No popup: the user is looking at the card.
   */
  updater_check: {
    args: Record<string, never>;
    result: null;
  };
  updater_download: {
    args: Record<string, never>;
    result: null;
  };
  /**
   * The one-click "Restart to update".
   */
  updater_restart_to_update: {
    args: Record<string, never>;
    result: null;
  };
  list_available_shortcuts: {
    args: Record<string, never>;
    result: Shortcut[];
  };
  /**
   * Takes the next queued breathing session pattern if any.
   */
  pop_queued_breathing_pattern: {
    args: Record<string, never>;
    result: QueuedPattern | null;
  };
  breath_cycle_preset_find_by_id: {
    args: {
      id: number;
    };
    result: BreathCyclePreset;
  };
  breath_cycle_preset_find_all: {
    args: Record<string, never>;
    result: BreathCyclePreset[];
  };
  breath_cycle_preset_create: {
    args: {
      entity: BreathCyclePresetCreatePayload;
    };
    result: BreathCyclePreset;
  };
  breath_cycle_preset_update: {
    args: {
      entity: BreathCyclePreset;
    };
    result: null;
  };
  breath_cycle_preset_delete: {
    args: {
      id: number;
    };
    result: null;
  };
  playlist_find_by_id: {
    args: {
      id: number;
    };
    result: Playlist;
  };
  playlist_find_all: {
    args: Record<string, never>;
    result: Playlist[];
  };
  playlist_create: {
    args: {
      entity: PlaylistCreatePayload;
    };
    result: Playlist;
  };
  playlist_update: {
    args: {
      entity: Playlist;
    };
    result: null;
  };
  playlist_delete: {
    args: {
      id: number;
    };
    result: null;
  };
  custom_visualization_find_by_id: {
    args: {
      id: number;
    };
    result: CustomVisualization;
  };
  custom_visualization_list: {
    args: Record<string, never>;
    result: CustomVisualizationSummary[];
  };
  custom_visualization_rename: {
    args: {
      id: number;
      name: string;
    };
    result: CustomVisualizationSummary;
  };
  custom_visualization_set_show_counter: {
    args: {
      id: number;
      showCounter: boolean;
    };
    result: CustomVisualizationSummary;
  };
  custom_visualization_delete: {
    args: {
      id: number;
    };
    result: null;
  };
  /**
   * Called by the frontend when the runner reports a failure. Errors for an
   * outdated `revision` are dropped: the agent has already replaced that source.
   */
  custom_visualization_report_error: {
    args: {
      id: number;
      revision: number;
      error: CustomVisualizationErrorReport;
    };
    result: null;
  };
  /**
   * Called by the frontend once `revision` has run without failing for a
   * while, so an error from an earlier run doesn't keep showing.
   */
  custom_visualization_clear_error: {
    args: {
      id: number;
      revision: number;
    };
    result: null;
  };
  custom_visualization_preview_host_ready: {
    args: Record<string, never>;
    result: null;
  };
  custom_visualization_preview_complete: {
    args: {
      requestId: number;
      result: CustomVisualizationPreviewResult;
    };
    result: null;
  };
  /**
   * Called by a page as it starts to run a custom visualization module: the core
   * watches the shared web process from now on and, should it grow too far, sends
   * `sandbox-memory-exceeded` with the returned number to this window.
   */
  watch_sandbox_memory: {
    args: Record<string, never>;
    result: number;
  };
  /**
   * Called once the module of the run has stopped, failed or was closed.
   */
  unwatch_sandbox_memory: {
    args: {
      run: number;
    };
    result: null;
  };
  /**
   * Sessions are only ever recorded from the frontend; reads go through the
   * aggregation and insights commands.
   */
  breath_session_stats_create: {
    args: {
      entity: BreathSessionStatsCreatePayload;
    };
    result: BreathSessionStats;
  };
  get_stats_aggregation: {
    args: {
      query: AggregationQuery;
    };
    result: AggregationStats;
  };
  get_streaks_aggregation: {
    args: {
      query: StreakQuery;
    };
    result: StreaksAggregation;
  };
  get_todays_streak_completion_progress: {
    args: Record<string, never>;
    result: SessionsStreakCriteriaCompletionProgress;
  };
  get_stats_insights: {
    args: {
      query: InsightsQuery;
    };
    result: SessionInsights;
  };
  /**
   * Keeps the calling window's page state (a JSON text) while its view is released.
   */
  page_state_save: {
    args: {
      state: string;
    };
    result: null;
  };
  /**
   * The calling window's kept page state, or null before its first save.
   */
  page_state_load: {
    args: Record<string, never>;
    result: string | null;
  };
  "plugin:toolgate|status": {
    args: Record<string, never>;
    result: Status;
  };
  "plugin:toolgate|connection_configs": {
    args: Record<string, never>;
    result: ConnectionConfigs | null;
  };
  "plugin:toolgate|rotate_token": {
    args: Record<string, never>;
    result: null;
  };
};

/**
 * Every event, by name, with its payload.
 */
export type Events = {
  "reminder-triggered": ReminderTriggered;
  "reminder-closed": ReminderClosed;
  notification: Notification;
  "breathing-prompt-action": BreathingPromptAnswer;
  "update-notification-action": UpdateNotificationAnswer;
  "settings-changed": null;
  "update-status": UpdateStatus;
  "onboarding-completed": null;
  "data-changed": null;
  "custom-visualization-changed": CustomVisualizationChanged;
  "custom-visualization-preview-requested": CustomVisualizationPreviewRequested;
  "custom-visualization-preview-cancelled": CustomVisualizationPreviewCancelled;
  "sandbox-memory-exceeded": SandboxMemoryExceeded;
};

// ---- the shell ----

/** The shell's bridge, injected into app pages as `window.__ZEDUV_IPC__`. */
export interface Bridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: EventRecord<unknown>) => void): Promise<() => Promise<void>>;
  emit(event: string, payload?: unknown): Promise<void>;
  channel(onmessage: (message: unknown) => void): BridgeChannel;
  readonly label: string;
  readonly os: string;
}

/** A channel of the bridge: the core's numbered messages reach `onmessage` in order. */
export interface BridgeChannel {
  readonly id: number;
  onmessage: (message: unknown) => void;
  close(): void;
  toJSON(): string;
}

declare global {
  interface Window {
    __ZEDUV_IPC__?: Bridge;
  }
}

/** The shell's own commands that the pages call ("plugin:" + plugin + "|" + command). */
export type ShellCommands = {
  'plugin:app|version': { args: Record<string, never>; result: string };
  'plugin:app|name': { args: Record<string, never>; result: string };
  'plugin:log|log': { args: { level: number; message: string; location?: string }; result: null };
  'plugin:window|close': { args: Record<string, never>; result: null };
  'plugin:window|maximize': { args: Record<string, never>; result: null };
  'plugin:window|unmaximize': { args: Record<string, never>; result: null };
  'plugin:window|toggle_maximize': { args: Record<string, never>; result: null };
  'plugin:window|is_maximized': { args: Record<string, never>; result: boolean };
  'plugin:window|is_visible': { args: Record<string, never>; result: boolean };
  'plugin:window|start_dragging': { args: Record<string, never>; result: null };
  'plugin:window|painted': { args: { id: number }; result: null };
  'plugin:window|keep_notes': { args: { notes: string }; result: null };
  'plugin:window|notes': { args: Record<string, never>; result: string };
  'plugin:opener|open_url': { args: { url: string }; result: null };
};

// ---- commands ----

/** `close_prompt`, runs on the main thread. */
export function closePrompt(window: Commands['close_prompt']['args']['window']): Promise<Commands['close_prompt']['result']> {
  return invoke('close_prompt', { window });
}

/** `snooze_prompt`, runs on the main thread. */
export function snoozePrompt(delaySeconds: Commands['snooze_prompt']['args']['delaySeconds']): Promise<Commands['snooze_prompt']['result']> {
  return invoke('snooze_prompt', { delaySeconds });
}

/** `scheduler_snapshot_subscribe`, runs on the main thread. */
export function schedulerSnapshotSubscribe(intervalMs: Commands['scheduler_snapshot_subscribe']['args']['intervalMs'], onSnapshot: Commands['scheduler_snapshot_subscribe']['args']['onSnapshot']): Promise<Commands['scheduler_snapshot_subscribe']['result']> {
  return invoke('scheduler_snapshot_subscribe', { intervalMs, onSnapshot });
}

/** `scheduler_snapshot_unsubscribe`, runs on the main thread. */
export function schedulerSnapshotUnsubscribe(id: Commands['scheduler_snapshot_unsubscribe']['args']['id']): Promise<Commands['scheduler_snapshot_unsubscribe']['result']> {
  return invoke('scheduler_snapshot_unsubscribe', { id });
}

/** `load_settings`, runs on the main thread. */
export function loadSettings(): Promise<Commands['load_settings']['result']> {
  return invoke('load_settings', {});
}

/** `save_settings`, runs on the main thread; rejects with the error text. */
export function saveSettings(newSettings: Commands['save_settings']['args']['newSettings']): Promise<Commands['save_settings']['result']> {
  return invoke('save_settings', { newSettings });
}

/** `dev_save_to_downloads`, runs on the main thread; rejects with the error text. */
export function devSaveToDownloads(fileName: Commands['dev_save_to_downloads']['args']['fileName'], dataBase64: Commands['dev_save_to_downloads']['args']['dataBase64']): Promise<Commands['dev_save_to_downloads']['result']> {
  return invoke('dev_save_to_downloads', { fileName, dataBase64 });
}

/** `get_distribution_platform`, runs on the main thread. */
export function getDistributionPlatform(): Promise<Commands['get_distribution_platform']['result']> {
  return invoke('get_distribution_platform', {});
}

/** `updater_status`, runs on the main thread. */
export function updaterStatus(): Promise<Commands['updater_status']['result']> {
  return invoke('updater_status', {});
}

/** `updater_check`, runs as a task; rejects with the error text. */
export function updaterCheck(): Promise<Commands['updater_check']['result']> {
  return invoke('updater_check', {});
}

/** `updater_download`, runs as a task; rejects with the error text. */
export function updaterDownload(): Promise<Commands['updater_download']['result']> {
  return invoke('updater_download', {});
}

/** `updater_restart_to_update`, runs as a task; rejects with the error text. */
export function updaterRestartToUpdate(): Promise<Commands['updater_restart_to_update']['result']> {
  return invoke('updater_restart_to_update', {});
}

/** `list_available_shortcuts`, runs as a task; rejects with the error text. */
export function listAvailableShortcuts(): Promise<Commands['list_available_shortcuts']['result']> {
  return invoke('list_available_shortcuts', {});
}

/** `pop_queued_breathing_pattern`, runs on the main thread. */
export function popQueuedBreathingPattern(): Promise<Commands['pop_queued_breathing_pattern']['result']> {
  return invoke('pop_queued_breathing_pattern', {});
}

/** `breath_cycle_preset_find_by_id`, runs as a task; rejects with the error text. */
export function breathCyclePresetFindById(id: Commands['breath_cycle_preset_find_by_id']['args']['id']): Promise<Commands['breath_cycle_preset_find_by_id']['result']> {
  return invoke('breath_cycle_preset_find_by_id', { id });
}

/** `breath_cycle_preset_find_all`, runs as a task; rejects with the error text. */
export function breathCyclePresetFindAll(): Promise<Commands['breath_cycle_preset_find_all']['result']> {
  return invoke('breath_cycle_preset_find_all', {});
}

/** `breath_cycle_preset_create`, runs as a task; rejects with the error text. */
export function breathCyclePresetCreate(entity: Commands['breath_cycle_preset_create']['args']['entity']): Promise<Commands['breath_cycle_preset_create']['result']> {
  return invoke('breath_cycle_preset_create', { entity });
}

/** `breath_cycle_preset_update`, runs as a task; rejects with the error text. */
export function breathCyclePresetUpdate(entity: Commands['breath_cycle_preset_update']['args']['entity']): Promise<Commands['breath_cycle_preset_update']['result']> {
  return invoke('breath_cycle_preset_update', { entity });
}

/** `breath_cycle_preset_delete`, runs as a task; rejects with the error text. */
export function breathCyclePresetDelete(id: Commands['breath_cycle_preset_delete']['args']['id']): Promise<Commands['breath_cycle_preset_delete']['result']> {
  return invoke('breath_cycle_preset_delete', { id });
}

/** `playlist_find_by_id`, runs as a task; rejects with the error text. */
export function playlistFindById(id: Commands['playlist_find_by_id']['args']['id']): Promise<Commands['playlist_find_by_id']['result']> {
  return invoke('playlist_find_by_id', { id });
}

/** `playlist_find_all`, runs as a task; rejects with the error text. */
export function playlistFindAll(): Promise<Commands['playlist_find_all']['result']> {
  return invoke('playlist_find_all', {});
}

/** `playlist_create`, runs as a task; rejects with the error text. */
export function playlistCreate(entity: Commands['playlist_create']['args']['entity']): Promise<Commands['playlist_create']['result']> {
  return invoke('playlist_create', { entity });
}

/** `playlist_update`, runs as a task; rejects with the error text. */
export function playlistUpdate(entity: Commands['playlist_update']['args']['entity']): Promise<Commands['playlist_update']['result']> {
  return invoke('playlist_update', { entity });
}

/** `playlist_delete`, runs as a task; rejects with the error text. */
export function playlistDelete(id: Commands['playlist_delete']['args']['id']): Promise<Commands['playlist_delete']['result']> {
  return invoke('playlist_delete', { id });
}

/** `custom_visualization_find_by_id`, runs as a task; rejects with the error text. */
export function customVisualizationFindById(id: Commands['custom_visualization_find_by_id']['args']['id']): Promise<Commands['custom_visualization_find_by_id']['result']> {
  return invoke('custom_visualization_find_by_id', { id });
}

/** `custom_visualization_list`, runs as a task; rejects with the error text. */
export function customVisualizationList(): Promise<Commands['custom_visualization_list']['result']> {
  return invoke('custom_visualization_list', {});
}

/** `custom_visualization_rename`, runs as a task; rejects with the error text. */
export function customVisualizationRename(id: Commands['custom_visualization_rename']['args']['id'], name: Commands['custom_visualization_rename']['args']['name']): Promise<Commands['custom_visualization_rename']['result']> {
  return invoke('custom_visualization_rename', { id, name });
}

/** `custom_visualization_set_show_counter`, runs as a task; rejects with the error text. */
export function customVisualizationSetShowCounter(id: Commands['custom_visualization_set_show_counter']['args']['id'], showCounter: Commands['custom_visualization_set_show_counter']['args']['showCounter']): Promise<Commands['custom_visualization_set_show_counter']['result']> {
  return invoke('custom_visualization_set_show_counter', { id, showCounter });
}

/** `custom_visualization_delete`, runs as a task; rejects with the error text. */
export function customVisualizationDelete(id: Commands['custom_visualization_delete']['args']['id']): Promise<Commands['custom_visualization_delete']['result']> {
  return invoke('custom_visualization_delete', { id });
}

/** `custom_visualization_report_error`, runs as a task; rejects with the error text. */
export function customVisualizationReportError(id: Commands['custom_visualization_report_error']['args']['id'], revision: Commands['custom_visualization_report_error']['args']['revision'], error: Commands['custom_visualization_report_error']['args']['error']): Promise<Commands['custom_visualization_report_error']['result']> {
  return invoke('custom_visualization_report_error', { id, revision, error });
}

/** `custom_visualization_clear_error`, runs as a task; rejects with the error text. */
export function customVisualizationClearError(id: Commands['custom_visualization_clear_error']['args']['id'], revision: Commands['custom_visualization_clear_error']['args']['revision']): Promise<Commands['custom_visualization_clear_error']['result']> {
  return invoke('custom_visualization_clear_error', { id, revision });
}

/** `custom_visualization_preview_host_ready`, runs on the main thread. */
export function customVisualizationPreviewHostReady(): Promise<Commands['custom_visualization_preview_host_ready']['result']> {
  return invoke('custom_visualization_preview_host_ready', {});
}

/** `custom_visualization_preview_complete`, runs on the main thread. */
export function customVisualizationPreviewComplete(requestId: Commands['custom_visualization_preview_complete']['args']['requestId'], result: Commands['custom_visualization_preview_complete']['args']['result']): Promise<Commands['custom_visualization_preview_complete']['result']> {
  return invoke('custom_visualization_preview_complete', { requestId, result });
}

/** `watch_sandbox_memory`, runs as a task. */
export function watchSandboxMemory(): Promise<Commands['watch_sandbox_memory']['result']> {
  return invoke('watch_sandbox_memory', {});
}

/** `unwatch_sandbox_memory`, runs as a task. */
export function unwatchSandboxMemory(run: Commands['unwatch_sandbox_memory']['args']['run']): Promise<Commands['unwatch_sandbox_memory']['result']> {
  return invoke('unwatch_sandbox_memory', { run });
}

/** `breath_session_stats_create`, runs as a task; rejects with the error text. */
export function breathSessionStatsCreate(entity: Commands['breath_session_stats_create']['args']['entity']): Promise<Commands['breath_session_stats_create']['result']> {
  return invoke('breath_session_stats_create', { entity });
}

/** `get_stats_aggregation`, runs as a task; rejects with the error text. */
export function getStatsAggregation(query: Commands['get_stats_aggregation']['args']['query']): Promise<Commands['get_stats_aggregation']['result']> {
  return invoke('get_stats_aggregation', { query });
}

/** `get_streaks_aggregation`, runs as a task; rejects with the error text. */
export function getStreaksAggregation(query: Commands['get_streaks_aggregation']['args']['query']): Promise<Commands['get_streaks_aggregation']['result']> {
  return invoke('get_streaks_aggregation', { query });
}

/** `get_todays_streak_completion_progress`, runs as a task; rejects with the error text. */
export function getTodaysStreakCompletionProgress(): Promise<Commands['get_todays_streak_completion_progress']['result']> {
  return invoke('get_todays_streak_completion_progress', {});
}

/** `get_stats_insights`, runs as a task; rejects with the error text. */
export function getStatsInsights(query: Commands['get_stats_insights']['args']['query']): Promise<Commands['get_stats_insights']['result']> {
  return invoke('get_stats_insights', { query });
}

/** `page_state_save`, runs on the main thread; rejects with the error text. */
export function pageStateSave(state: Commands['page_state_save']['args']['state']): Promise<Commands['page_state_save']['result']> {
  return invoke('page_state_save', { state });
}

/** `page_state_load`, runs on the main thread. */
export function pageStateLoad(): Promise<Commands['page_state_load']['result']> {
  return invoke('page_state_load', {});
}

export const toolgate = {
  /** `plugin:toolgate|status`, runs as a task. */
  status: (): Promise<Commands['plugin:toolgate|status']['result']> => invoke('plugin:toolgate|status', {}),
  /** `plugin:toolgate|connection_configs`, runs as a task. */
  connectionConfigs: (): Promise<Commands['plugin:toolgate|connection_configs']['result']> => invoke('plugin:toolgate|connection_configs', {}),
  /** `plugin:toolgate|rotate_token`, runs as a task; rejects with the error text. */
  rotateToken: (): Promise<Commands['plugin:toolgate|rotate_token']['result']> => invoke('plugin:toolgate|rotate_token', {}),
};

// ---- events ----

/** Every event: `listen` and `once` over every window; `emit` for those the pages send. */
export const events = {
  reminderTriggered: {
    name: 'reminder-triggered' as const,
    listen: (handler: (event: EventRecord<Events['reminder-triggered']>) => void): Promise<UnlistenFn> =>
      listen('reminder-triggered', handler),
    once: (handler: (event: EventRecord<Events['reminder-triggered']>) => void): Promise<UnlistenFn> =>
      once('reminder-triggered', handler),
  },
  reminderClosed: {
    name: 'reminder-closed' as const,
    listen: (handler: (event: EventRecord<Events['reminder-closed']>) => void): Promise<UnlistenFn> =>
      listen('reminder-closed', handler),
    once: (handler: (event: EventRecord<Events['reminder-closed']>) => void): Promise<UnlistenFn> =>
      once('reminder-closed', handler),
  },
  notification: {
    name: 'notification' as const,
    listen: (handler: (event: EventRecord<Events['notification']>) => void): Promise<UnlistenFn> =>
      listen('notification', handler),
    once: (handler: (event: EventRecord<Events['notification']>) => void): Promise<UnlistenFn> =>
      once('notification', handler),
  },
  breathingPromptAction: {
    name: 'breathing-prompt-action' as const,
    listen: (handler: (event: EventRecord<Events['breathing-prompt-action']>) => void): Promise<UnlistenFn> =>
      listen('breathing-prompt-action', handler),
    once: (handler: (event: EventRecord<Events['breathing-prompt-action']>) => void): Promise<UnlistenFn> =>
      once('breathing-prompt-action', handler),
    emit: (payload: Events['breathing-prompt-action']): Promise<void> => emit('breathing-prompt-action', payload),
  },
  updateNotificationAction: {
    name: 'update-notification-action' as const,
    listen: (handler: (event: EventRecord<Events['update-notification-action']>) => void): Promise<UnlistenFn> =>
      listen('update-notification-action', handler),
    once: (handler: (event: EventRecord<Events['update-notification-action']>) => void): Promise<UnlistenFn> =>
      once('update-notification-action', handler),
    emit: (payload: Events['update-notification-action']): Promise<void> => emit('update-notification-action', payload),
  },
  settingsChanged: {
    name: 'settings-changed' as const,
    listen: (handler: (event: EventRecord<Events['settings-changed']>) => void): Promise<UnlistenFn> =>
      listen('settings-changed', handler),
    once: (handler: (event: EventRecord<Events['settings-changed']>) => void): Promise<UnlistenFn> =>
      once('settings-changed', handler),
  },
  updateStatus: {
    name: 'update-status' as const,
    listen: (handler: (event: EventRecord<Events['update-status']>) => void): Promise<UnlistenFn> =>
      listen('update-status', handler),
    once: (handler: (event: EventRecord<Events['update-status']>) => void): Promise<UnlistenFn> =>
      once('update-status', handler),
  },
  onboardingCompleted: {
    name: 'onboarding-completed' as const,
    listen: (handler: (event: EventRecord<Events['onboarding-completed']>) => void): Promise<UnlistenFn> =>
      listen('onboarding-completed', handler),
    once: (handler: (event: EventRecord<Events['onboarding-completed']>) => void): Promise<UnlistenFn> =>
      once('onboarding-completed', handler),
    emit: (payload: Events['onboarding-completed']): Promise<void> => emit('onboarding-completed', payload),
  },
  dataChanged: {
    name: 'data-changed' as const,
    listen: (handler: (event: EventRecord<Events['data-changed']>) => void): Promise<UnlistenFn> =>
      listen('data-changed', handler),
    once: (handler: (event: EventRecord<Events['data-changed']>) => void): Promise<UnlistenFn> =>
      once('data-changed', handler),
  },
  customVisualizationChanged: {
    name: 'custom-visualization-changed' as const,
    listen: (handler: (event: EventRecord<Events['custom-visualization-changed']>) => void): Promise<UnlistenFn> =>
      listen('custom-visualization-changed', handler),
    once: (handler: (event: EventRecord<Events['custom-visualization-changed']>) => void): Promise<UnlistenFn> =>
      once('custom-visualization-changed', handler),
  },
  customVisualizationPreviewRequested: {
    name: 'custom-visualization-preview-requested' as const,
    listen: (handler: (event: EventRecord<Events['custom-visualization-preview-requested']>) => void): Promise<UnlistenFn> =>
      listen('custom-visualization-preview-requested', handler),
    once: (handler: (event: EventRecord<Events['custom-visualization-preview-requested']>) => void): Promise<UnlistenFn> =>
      once('custom-visualization-preview-requested', handler),
  },
  customVisualizationPreviewCancelled: {
    name: 'custom-visualization-preview-cancelled' as const,
    listen: (handler: (event: EventRecord<Events['custom-visualization-preview-cancelled']>) => void): Promise<UnlistenFn> =>
      listen('custom-visualization-preview-cancelled', handler),
    once: (handler: (event: EventRecord<Events['custom-visualization-preview-cancelled']>) => void): Promise<UnlistenFn> =>
      once('custom-visualization-preview-cancelled', handler),
  },
  sandboxMemoryExceeded: {
    name: 'sandbox-memory-exceeded' as const,
    listen: (handler: (event: EventRecord<Events['sandbox-memory-exceeded']>) => void): Promise<UnlistenFn> =>
      listen('sandbox-memory-exceeded', handler),
    once: (handler: (event: EventRecord<Events['sandbox-memory-exceeded']>) => void): Promise<UnlistenFn> =>
      once('sandbox-memory-exceeded', handler),
  },
};

// ---- windows ----

/** The label of every window, in the order of the window table. */
export const windowLabels: readonly WindowLabel[] = ['breathing_prompt', 'micro_breath_reminders', 'settings', 'notification', 'visualization_preview'];

// ---- values ----

export const defaultSettings: Settings = {"pattern":{"Static":{"preset_id":1,"countdown_seconds":8.0,"rounds":8}},"scheduler":{"interval":{"mode":"fixed","minutes":45},"active_hours":null},"micro_reminders":{"enabled":true,"interval_minutes":15,"rounds":4,"preset_id":null},"auto_pause":{"meetings":true,"games":true},"visuals":{"fullscreen":true,"visualization":{"Orb3DVisualization":{}},"theme":"Dark"},"launch_at_login":true,"completed_onboarding":false,"shortcuts":{},"streak_settings":{"enabled":true,"criteria":{"min_completion":{"MinSessionCount":3},"break_days":{"DynamicSkipDays":{"allowed":2}}}},"auto_download_updates":true,"mcp_settings":{"enabled":false},"haptics":{"strength":60,"theme":{"type":"tidal"}}};
