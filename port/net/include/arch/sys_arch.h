/* lwIP's operating-system binding over the RTOS: semaphores, mutexes,
 * mailboxes (queues of pointers) and threads (tasks). */
#ifndef TARVELO_LWIP_ARCH_SYS_ARCH_H
#define TARVELO_LWIP_ARCH_SYS_ARCH_H

#include <stddef.h>

typedef struct sys_rtos_object* sys_sem_t;
typedef struct sys_rtos_object* sys_mutex_t;
typedef struct sys_rtos_object* sys_mbox_t;
typedef struct sys_rtos_task* sys_thread_t;
typedef int sys_prot_t;

#define SYS_MBOX_NULL NULL
#define SYS_SEM_NULL NULL

#define sys_sem_valid(s) ((s) != NULL && *(s) != NULL)
#define sys_sem_set_invalid(s) do { if ((s) != NULL) *(s) = NULL; } while (0)
#define sys_mutex_valid(m) sys_sem_valid(m)
#define sys_mutex_set_invalid(m) sys_sem_set_invalid(m)
#define sys_mbox_valid(m) sys_sem_valid(m)
#define sys_mbox_set_invalid(m) sys_sem_set_invalid(m)

#ifdef __cplusplus
extern "C" {
#endif

/* Between these calls the calling task's try-posts wait for room in a full
 * mailbox instead of failing. lwIP hands a received frame to the "tcp/ip"
 * thread with a try-post: the interface's receive task, which outranks that
 * thread, would otherwise fill its mailbox with the first frames of a burst
 * and lose the rest before the thread ever ran; waiting there, it leaves the
 * rest in the controller's ring, as a board's driver leaves them in its
 * receive descriptors. Only for a task the "tcp/ip" thread never waits for,
 * outside the core lock and critical sections (the thread's own try-posts,
 * to its own mailbox among others, must never wait); one task at a time. */
void sys_arch_trypost_waits_begin(void);
void sys_arch_trypost_waits_end(void);

#ifdef __cplusplus
}
#endif

#endif
