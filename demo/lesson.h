// A short scripted lesson: the simplest host, step by step.
#ifndef KIV_DEMO_LESSON_H
#define KIV_DEMO_LESSON_H

// Returns the process exit code.
int runLesson();

#endif
