import { Check, Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { cn } from '../../lib/cn';
import { Button } from './button';

export const COPIED_MS = 1500;

export function CopyButton({ text, className }: { text: string; className?: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <Button
      variant="ghost"
      size="icon-sm"
      aria-label="Copy"
      className={className}
      onClick={() => {
        navigator.clipboard.writeText(text).then(
          () => {
            setCopied(true);
            clearTimeout(timer.current);
            timer.current = setTimeout(() => setCopied(false), COPIED_MS);
          },
          (error: unknown) => console.error('copying failed:', error),
        );
      }}
    >
      {copied ? <Check className="text-success" /> : <Copy />}
    </Button>
  );
}

/** `text` is what the copy button copies; `shown`, when given, is what the block shows instead. */
export function CodeBlock({ text, shown, className }: { text: string; shown?: string; className?: string }) {
  return (
    <div className={cn('relative', className)}>
      <pre
        className="overflow-x-auto rounded-lg bg-muted p-3 pr-10 font-mono text-xs break-all whitespace-pre-wrap"
        onClick={(e) => {
          const selection = window.getSelection();
          selection?.selectAllChildren(e.currentTarget);
        }}
      >
        {shown ?? text}
      </pre>
      <CopyButton text={text} className="absolute top-1.5 right-1.5" />
    </div>
  );
}
