import { createContext, useContext, type ReactNode } from 'react';
import {
  loadStatistics,
  loadStatsInsights,
  loadStreaks,
  loadTodaysStreakCompletionProgress,
  useStatistics,
  useStatsInsights,
  useStreaks,
  useTodaysStreakCompletionProgress,
} from '../lib/queries';

const value = {
  useStatistics,
  useStreaks,
  useTodaysStreakCompletionProgress,
  useStatsInsights,
  loadStatistics,
  loadStreaks,
  loadTodaysStreakCompletionProgress,
  loadStatsInsights,
};
export type StatisticsValue = typeof value;

const StatisticsContext = createContext<StatisticsValue | null>(null);

export function StatisticsContextProvider({ children }: { children?: ReactNode }) {
  return <StatisticsContext.Provider value={value}>{children}</StatisticsContext.Provider>;
}

export function useStatisticsContext(): StatisticsValue {
  const v = useContext(StatisticsContext);
  if (!v) throw new Error('useStatisticsContext must be used within a StatisticsContextProvider');
  return v;
}
