// Recording a session once, and today's streak progress before and after it.
import { BreathSessionStatsRecorder, type CompletionType, type RecorderRecord, type StreakProgress } from '@zeduv/core';
import { useCallback, useEffect, useRef, useState } from 'react';
import { commands } from '../../lib/commands';

const readProgress = () => commands.getTodaysStreakCompletionProgress() as Promise<StreakProgress>;

/**
 * Today's progress as it stood when this player started: read once per player, never refreshed.
 * Each player reads its own, so the read is not kept in the window's query cache, where one entry
 * per player would stay for the window's life.
 */
export function useProgressBefore(): StreakProgress | undefined {
  const [before, setBefore] = useState<StreakProgress>();
  useEffect(() => {
    let live = true;
    readProgress().then(
      (progress) => {
        if (live) setBefore(progress);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return before;
}

export function useRecording(recorder: BreathSessionStatsRecorder, onStatsRecorded?: (record: RecorderRecord) => Promise<void> | void) {
  const recorded = useRef(false);
  // Undefined until read after the recording; null when that read failed.
  const [after, setAfter] = useState<StreakProgress | null | undefined>(undefined);
  const latest = useRef(onStatsRecorded);
  latest.current = onStatsRecorded;

  const record = useCallback(
    async (type: CompletionType) => {
      if (recorded.current) {
        console.warn('Trying to record stats multiple times');
        return;
      }
      const closed = recorder.completed(type);
      recorded.current = true;
      if (closed) await latest.current?.(closed);
      try {
        setAfter(await readProgress());
      } catch (error) {
        console.error('reading today’s progress after the session failed:', error);
        setAfter(null);
      }
    },
    [recorder],
  );
  return { record, after };
}
