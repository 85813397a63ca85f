// The navigation's groups and items, in order, with each item's section.
import { IconDownload } from '@tabler/icons-react';
import { Book, Bot, Clock, Settings2, Wind, type LucideIcon } from 'lucide-react';
import type { ComponentType, ReactNode, SVGProps } from 'react';
import type { GroupSpec, ItemSpec } from './logic';

/** Two stacked layers, outline, 1.5 stroke. */
function LayersIcon(props: SVGProps<SVGSVGElement> & { size?: number }) {
  const { size = 16, ...rest } = props;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      {...rest}
    >
      <path d="M12 3 3 8l9 5 9-5-9-5Z" />
      <path d="m3 14 9 5 9-5" />
    </svg>
  );
}

export interface NavItem extends ItemSpec {
  labelNode?: ReactNode;
  section: ReactNode;
}
export interface NavGroup extends GroupSpec<NavItem> {
  Icon: LucideIcon | ComponentType<{ size?: number; className?: string }>;
}

export interface SectionSlots {
  prompt: ReactNode;
  microReminders: ReactNode;
  visuals: ReactNode;
  patterns: ReactNode;
  playlists: ReactNode;
  smartPause: ReactNode;
  statistics: ReactNode;
  streakSettings: ReactNode;
  shortcuts: ReactNode;
  plugin: ReactNode;
  mcp: ReactNode;
  system: ReactNode;
  /** Absent for a build updated by the store. */
  updates: ReactNode | null;
}

export function sectionTable(slots: SectionSlots, { platform, updateReady }: { platform: string; updateReady: boolean }): NavGroup[] {
  const updatesLabel = updateReady ? (
    <span className="inline-flex items-center gap-1.5">
      Update ready <IconDownload size={12} className="text-amber-500" aria-hidden />
    </span>
  ) : undefined;
  return [
    {
      id: 'breathing',
      label: 'Breathing',
      Icon: Wind,
      items: [
        { key: 'prompt', label: 'Breath Reminder', section: slots.prompt },
        { key: 'micro-reminders', label: 'Micro Reminders', section: slots.microReminders },
        { key: 'visuals', label: 'Visuals', section: slots.visuals },
      ],
    },
    {
      id: 'library',
      label: 'Library',
      Icon: Book,
      items: [
        { key: 'patterns', label: 'Breath Patterns', section: slots.patterns },
        { key: 'playlists', label: 'Playlists', section: slots.playlists },
      ],
    },
    {
      id: 'smart-pause',
      label: 'Smart Pause',
      Icon: Clock,
      items: [{ key: 'smart-pause', label: 'Smart Pause', section: slots.smartPause }],
    },
    {
      id: 'statistics',
      label: 'Statistics',
      Icon: Wind,
      items: [
        { key: 'statistics', label: 'Statistics', section: slots.statistics },
        { key: 'streak-settings', label: 'Streak Settings', section: slots.streakSettings },
      ],
    },
    {
      id: 'automation',
      label: 'Automation',
      Icon: LayersIcon,
      items: [{ key: 'shortcuts', label: 'Shortcuts', section: slots.shortcuts, disabled: platform !== 'macos' }],
    },
    {
      id: 'agent',
      label: 'Agent',
      Icon: Bot,
      items: [
        { key: 'plugin', label: 'Plugin', section: slots.plugin },
        { key: 'mcp', label: 'MCP', section: slots.mcp },
      ],
    },
    {
      id: 'system',
      label: 'System',
      Icon: Settings2,
      items: [
        { key: 'system', label: 'General', section: slots.system },
        ...(slots.updates === null
          ? []
          : [{ key: 'updates', label: updateReady ? 'Update ready' : 'Updates', labelNode: updatesLabel, section: slots.updates }]),
      ],
    },
  ];
}
