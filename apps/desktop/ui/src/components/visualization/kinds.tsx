// The kinds of visualization a session can show, one entry each: the label of its option in the
// style select, what draws it, what a window readies ahead of its sessions, what shows where it
// cannot play, and the value choosing it writes. The table is keyed by the kinds of the
// settings' `BreathVisualization`, which is generated from the core: a kind added there fails to
// compile here until it has an entry, and every other place reads the table.
import type { BreathingSequence, SequenceState, SessionDescription } from '@zeduv/core';
import type { CSSProperties, ReactNode } from 'react';
import type { BreathVisualization } from '../../lib/bindings';
import { CustomVisualizationView } from './custom-visualization';
import { FlatOrb } from './flat-orb';
import { Orb3D } from './orb-3d';

type KeysOfUnion<T> = T extends unknown ? keyof T : never;

export type VisualizationKind = KeysOfUnion<BreathVisualization>;

/** A visualization of kind `K`, and its settings. */
type VisualizationWith<K extends VisualizationKind> = Extract<BreathVisualization, Record<K, unknown>>;
export type VisualizationOf<K extends VisualizationKind> = VisualizationWith<K>[K];

/** What a player hands a drawing. */
export interface DrawProps {
  sequence: BreathingSequence;
  sequences?: readonly BreathingSequence[];
  sequenceIndex?: number;
  session?: SessionDescription;
  state: SequenceState;
  className?: string;
  style?: CSSProperties;
}

interface KindEntry<K extends VisualizationKind> {
  /** Its option in the style select; null where the user's visualizations are offered by name. */
  label: string | null;
  draw(settings: VisualizationOf<K>, props: DrawProps): ReactNode;
  /** Whether it draws the three-dimensional orb, whose renderer a window fetches and compiles ahead. */
  drawsOrb: boolean;
  /** The kind that shows where this one cannot play; its `fresh` settings are drawn. */
  standIn: VisualizationKind | null;
  /** What its option writes; null where there is no single one (a user's visualization). */
  fresh: (() => VisualizationWith<K>) | null;
}

export const visualizationKinds: { readonly [K in VisualizationKind]: KindEntry<K> } = {
  FlatOrbVisualization: {
    label: 'Orb',
    draw: (settings, { sequence, state, className, style }) => (
      <FlatOrb sequence={sequence} state={state} visuals={settings} className={className} style={style} />
    ),
    drawsOrb: false,
    standIn: null,
    fresh: () => ({ FlatOrbVisualization: { orb_animation_mode: 'Uneven', orb_unevenness: 20 } }),
  },
  Orb3DVisualization: {
    label: '3D Orb',
    draw: (_settings, { sequence, state, className, style }) => (
      <Orb3D sequence={sequence} state={state} className={className} style={style} />
    ),
    drawsOrb: true,
    // Drawn by the orb itself while it compiles, without WebGL2 or when its frames come too slowly.
    standIn: 'FlatOrbVisualization',
    fresh: () => ({ Orb3DVisualization: {} }),
  },
  CustomVisualization: {
    label: null,
    draw: (settings, props) => <CustomVisualizationView {...props} id={settings.id} fallback={drawStandIn('CustomVisualization', props)} />,
    drawsOrb: false,
    standIn: 'Orb3DVisualization',
    fresh: null,
  },
};

const KINDS = Object.keys(visualizationKinds) as VisualizationKind[];

/** The kind of `visualization`; null for a form this page does not know. */
export function visualizationKind(visualization: BreathVisualization): VisualizationKind | null {
  return KINDS.find((kind) => kind in visualization) ?? null;
}

/** Whether a session of `visualization` draws the three-dimensional orb. */
export function drawsOrb(visualization: BreathVisualization): boolean {
  const kind = visualizationKind(visualization);
  return kind !== null && visualizationKinds[kind].drawsOrb;
}

/** Whether a window readies the orb for `visualization`: it draws the orb, or the orb stands in for it. */
export function readiesOrb(visualization: BreathVisualization): boolean {
  const kind = visualizationKind(visualization);
  if (kind === null) return false;
  const { drawsOrb: own, standIn } = visualizationKinds[kind];
  return own || (standIn !== null && visualizationKinds[standIn].drawsOrb);
}

/** A fresh visualization of `kind`, when it has one. */
export function freshVisualization(kind: VisualizationKind): BreathVisualization | null {
  return visualizationKinds[kind].fresh?.() ?? null;
}

/** The built-in kinds with an option of their own in the style select, in the table's order. */
export const builtinOptions = KINDS.flatMap((kind) => {
  const label = visualizationKinds[kind].label;
  return label === null ? [] : [{ value: kind, label }];
});

function drawStandIn(kind: VisualizationKind, props: DrawProps): ReactNode {
  const standIn = visualizationKinds[kind].standIn;
  const settings = standIn === null ? null : freshVisualization(standIn);
  return settings === null ? null : drawVisualization(settings, props);
}

/** Draws `visualization`; null for a form this page does not know. */
export function drawVisualization(visualization: BreathVisualization, props: DrawProps): ReactNode {
  const kind = visualizationKind(visualization);
  return kind === null ? null : drawKind(kind, visualization, props);
}

function drawKind<K extends VisualizationKind>(kind: K, visualization: BreathVisualization, props: DrawProps): ReactNode {
  const settings = (visualization as Partial<Record<VisualizationKind, unknown>>)[kind] as VisualizationOf<K>;
  return visualizationKinds[kind].draw(settings, props);
}
