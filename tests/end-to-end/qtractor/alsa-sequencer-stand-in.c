// Preloaded into Qtractor where the machine has no ALSA sequencer (no /dev/snd, as
// in containers and build machines): its MIDI engine opens the sequencer at start-up
// and, failing, stops the whole session engine and waits on a modal error box. This
// answers the calls on the sequencer handle as an empty sequencer would: it opens,
// accepts ports, queues and output, lists no other client and never has input.
// Calls on the info records (allocations, getters, setters) stay the library's own.
#include <alsa/asoundlib.h>

#include <errno.h>

static char sequencer; // only its address is handed out
static int nextPort;

int snd_seq_open (snd_seq_t** handle, const char* name, int streams, int mode)
{
    (void) name; (void) streams; (void) mode;
    *handle = (snd_seq_t*) &sequencer;
    return 0;
}

int snd_seq_close (snd_seq_t* seq) { (void) seq; return 0; }
int snd_seq_client_id (snd_seq_t* seq) { (void) seq; return 128; }
int snd_seq_set_client_name (snd_seq_t* seq, const char* name) { (void) seq; (void) name; return 0; }

int snd_seq_create_simple_port (snd_seq_t* seq, const char* name, unsigned int caps, unsigned int type)
{
    (void) seq; (void) name; (void) caps; (void) type;
    return nextPort++;
}

int snd_seq_delete_simple_port (snd_seq_t* seq, int port) { (void) seq; (void) port; return 0; }
int snd_seq_get_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info) { (void) seq; (void) port; (void) info; return 0; }
int snd_seq_set_port_info (snd_seq_t* seq, int port, snd_seq_port_info_t* info) { (void) seq; (void) port; (void) info; return 0; }

// No other client or port exists, so none is listed or connected.
int snd_seq_get_any_client_info (snd_seq_t* seq, int client, snd_seq_client_info_t* info) { (void) seq; (void) client; (void) info; return -ENOENT; }
int snd_seq_get_any_port_info (snd_seq_t* seq, int client, int port, snd_seq_port_info_t* info) { (void) seq; (void) client; (void) port; (void) info; return -ENOENT; }
int snd_seq_query_next_client (snd_seq_t* seq, snd_seq_client_info_t* info) { (void) seq; (void) info; return -ENOENT; }
int snd_seq_query_next_port (snd_seq_t* seq, snd_seq_port_info_t* info) { (void) seq; (void) info; return -ENOENT; }
int snd_seq_query_port_subscribers (snd_seq_t* seq, snd_seq_query_subscribe_t* subs) { (void) seq; (void) subs; return -ENOENT; }
int snd_seq_subscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* sub) { (void) seq; (void) sub; return -ENOENT; }
int snd_seq_unsubscribe_port (snd_seq_t* seq, snd_seq_port_subscribe_t* sub) { (void) seq; (void) sub; return -ENOENT; }

int snd_seq_alloc_queue (snd_seq_t* seq) { (void) seq; return 0; }
int snd_seq_free_queue (snd_seq_t* seq, int queue) { (void) seq; (void) queue; return 0; }
int snd_seq_control_queue (snd_seq_t* seq, int queue, int type, int value, snd_seq_event_t* ev) { (void) seq; (void) queue; (void) type; (void) value; (void) ev; return 0; }
int snd_seq_get_queue_status (snd_seq_t* seq, int queue, snd_seq_queue_status_t* status) { (void) seq; (void) queue; (void) status; return 0; }
int snd_seq_get_queue_tempo (snd_seq_t* seq, int queue, snd_seq_queue_tempo_t* tempo) { (void) seq; (void) queue; (void) tempo; return 0; }
int snd_seq_set_queue_tempo (snd_seq_t* seq, int queue, snd_seq_queue_tempo_t* tempo) { (void) seq; (void) queue; (void) tempo; return 0; }
int snd_seq_set_queue_timer (snd_seq_t* seq, int queue, snd_seq_queue_timer_t* timer) { (void) seq; (void) queue; (void) timer; return 0; }

// Output goes nowhere; input never comes (no descriptor to wait on).
int snd_seq_event_output (snd_seq_t* seq, snd_seq_event_t* ev) { (void) seq; (void) ev; return 0; }
int snd_seq_event_output_direct (snd_seq_t* seq, snd_seq_event_t* ev) { (void) seq; (void) ev; return 0; }
int snd_seq_drain_output (snd_seq_t* seq) { (void) seq; return 0; }
int snd_seq_drop_output (snd_seq_t* seq) { (void) seq; return 0; }
int snd_seq_drop_input (snd_seq_t* seq) { (void) seq; return 0; }
int snd_seq_remove_events (snd_seq_t* seq, snd_seq_remove_events_t* rmp) { (void) seq; (void) rmp; return 0; }
int snd_seq_event_input (snd_seq_t* seq, snd_seq_event_t** ev) { (void) seq; *ev = NULL; return -EAGAIN; }
int snd_seq_event_input_pending (snd_seq_t* seq, int fetch) { (void) seq; (void) fetch; return 0; }
int snd_seq_poll_descriptors_count (snd_seq_t* seq, short events) { (void) seq; (void) events; return 0; }
int snd_seq_poll_descriptors (snd_seq_t* seq, struct pollfd* pfds, unsigned int space, short events) { (void) seq; (void) pfds; (void) space; (void) events; return 0; }
