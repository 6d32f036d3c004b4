; rawread: captures the GCR bytes of a track, or of a half-track, as the
; head delivers them at byte ready, starting after a SYNC, with the
; position and length of every SYNC on the way (byte ready pauses over a
; SYNC, so its length is timed). ROM-free, interrupts masked throughout.
;
; Started with M-E at its first byte; announces itself with state_ready and
; serves requests of 15 bytes until the host sends another operation or
; goes away:
;   op_capture, half-track (2 = track 1), zone (0-3), how to start (0: after
;   the first SYNC, 1: anchored, 2: after the first SYNC a header block
;   follows, its mark $52 the first byte),
;   8 anchor bytes, budget of SYNCs, skip (16 bits): goes to the half-track,
;   sets the zone, and starts after the first SYNC (anchored: the first
;   whose next 8 bytes are the anchor bytes, within the budget), `skip`
;   bytes further on when anchored (the bytes byte ready gives after a
;   SYNC are the same every turn, so this starts a capture anywhere the
;   host has seen before); captures until the buffer is full, the SYNC
;   table is full, a SYNC does not end, or a page ends right after a SYNC.
; Reply (st_captured), ending at $07FF: status, the address where the
; capture stopped (16 bits; $0800 when full, the last byte then the
; check's), the number
; of SYNCs, their table (10 low bytes, 10 high bytes of the address of the
; byte after each, 10 times in rounds of 13 cycles from the byte before
; it to the byte after it; 255: at least that), the capture buffer, the check.
; The first SYNC is the one the capture starts after (left at the start of
; the buffer when it skipped on). st_no_sync: no SYNC within a turn;
; st_not_found: no anchor within the budget (short replies). The check,
; last: the reply's bytes, each exclusive-or-ed into the check rotated left
; by one (sum_reply; a short reply's check is its status again).

.include "common.inc"

op_capture      = $10
st_captured     = $01
st_not_found    = $02
st_no_sync      = $03

max_syncs       = 10
anchor_bytes    = 8

nsync           = zp_program
cap_page        = zp_program+6  ; with cap_pointer, where the capture stores
budget          = zp_program+2
anchor_time     = zp_program+3
long_rounds     = zp_program+4
pass_low        = zp_program+8  ; bytes to pass after the anchor, as a countdown
pass_high       = zp_program+9
first_mask      = zp_program+10 ; $FF: the first byte after the SYNC must be a header's mark
cap_pointer     = zp_program+5  ; the low byte (0) of a pointer whose high byte is cap_page


.segment "CODE"

        jmp start

.include "link.inc"
.include "disk.inc"
.include "program.inc"

        serve_requests request_size, op_capture, capture

capture:
        lda request+1
        jsr step_to
        lda request+2
        jsr set_zone
        lda request+12
        sta budget
        ; Everything set before the SYNC: after it the first byte must be
        ; read within 26 cycles.
        lda #>data
        sta cap_page
        lda #0
        sta cap_pointer
        lda #1
        sta nsync
        lda #<sync_time
        sta sync_store+1
        lda #<data
        sta sync_low
        lda #>data
        sta sync_high
        lda #0                  ; only a header block after the first SYNC?
        ldx request+3
        cpx #2
        bne :+
        lda #$FF
:       sta first_mask
        ; Where the match of the anchor leads: on at once, or past `skip`
        ; bytes first (counted down from pass_low/pass_high + 1).
        lda #<@no_skip
        sta @after_match+1
        lda #>@no_skip
        sta @after_match+2
        lda request+13
        sta pass_low
        lda request+14
        sta pass_high
        ora pass_low
        beq @find
        lda #<@skip
        sta @after_match+1
        lda #>@skip
        sta @after_match+2
        lda pass_low
        beq @find
        inc pass_high
@find:  dec budget
        bne :+
        lda #st_not_found
        jmp short
:       jsr wait_sync
        bcc :+
        lda #st_no_sync
        jmp short
:       lda request+3
        cmp #1
        beq @anchored
        ldx #0                  ; time the SYNC
@time:  inx
        beq @long
        bvc @time
        clv                     ; the first byte, 15 cycles after it came at most
        lda disk_data
        sta data
        eor #$52
        and first_mask
        bne @find
        stx sync_time
        ldx #0
        ldy #<(data+1)
        jmp cap
@long:  jsr long_sync
        bcs @find
        clv
        lda disk_data
        sta data
        eor #$52
        and first_mask
        bne @find
        ldx #0
        ldy #<(data+1)
        jmp cap
@anchored:
        ldx #0                  ; the SYNC passes (its time is known already)
@wait:  dex
        beq @again
        bvc @wait
        ldy #<(256-anchor_bytes)
@match: bvc @match              ; 24 or 25 cycles a byte
        clv
        lda disk_data
        sta data-(256-anchor_bytes),y
        cmp request+4-(256-anchor_bytes),y
        bne @find
        iny
        bne @match
@after_match:
        jmp @no_skip            ; patched: the match loop must go on within a byte
@no_skip:
        ldy #<(data+anchor_bytes)
        ldx #0
        jmp cap
@skip:  ldy #<data
@pass:  bvc @pass               ; 12 cycles a byte
        clv
        dec pass_low
        bne @pass
        dec pass_high
        bne @pass
        ldx #0
        jmp cap
@again: jsr long_sync           ; a long SYNC: wait on for its end
        bcc :+
        jmp @find
:       ldy #<(256-anchor_bytes)
        jmp @match

; The capture loops, one for each page of the buffer (the data starts in
; page 6 and ends in page 7): 13-cycle rounds while waiting, counted in X
; from the last byte on, so that a SYNC's time runs from the byte before it
; to the byte after it. V is seen 8 cycles after byte ready at the latest,
; the byte read 7 cycles after that. A byte takes 21 cycles (25 where page
; 6 ends), the first after a SYNC 43 together with the next: bytes 22 cycles
; apart are all taken (the fastest zone's are 26 apart; the anchor's match
; loop takes 25, so tracks up to 8% longer than the DOS writes are read
; whole). The first byte after a SYNC is read at most 75 cycles after the
; SYNC was seen: SYNCs of 18 bits or more (13 at zone 0) are kept whole.
cap:    bvs got                 ; 2 / 3
        inx                     ; 2
        lda disk_port           ; 4
        bvs got                 ; 2 / 3   V is looked at every 8 cycles at most
        bmi cap                 ; 3       a round: 13
        lda #<(cap - (sync_branch + 2)) ; 2   the SYNC's way back
        jmp sync_seen           ; 3
got:    lda disk_data           ; 4   read 7 cycles after V is seen
        clv                     ; 2
        sta data_page*256,y     ; 5
        ldx #0                  ; 2
        iny                     ; 2
        bne cap                 ; 3
        inc cap_page            ; 5   on into page 7
cap7:   bvs got7
        inx
        lda disk_port
        bvs got7
        bmi cap7
        lda #<(cap7 - (sync_branch + 2)) ; as from page 6: the same SYNC times
        jmp sync_seen
got7:   lda disk_data
        clv
        sta data_page*256+256,y
        ldx #0
        iny
        bne cap7
        inc cap_page            ; the buffer is full: it ends at $0800
        jmp done
sync_seen:
        sta sync_branch+1       ; 4
        stx scratch             ; a SYNC: where it is, then how long (nothing
        ldx nsync               ; here may change V: ADC would)
        cpx #max_syncs
        beq done
        inc sync_store+1        ; that SYNC's time is stored there
        tya
        sta sync_low,x
        lda cap_page
        sta sync_high,x
        lda #$FF                ; until timed: at least that
        sta sync_time,x
        inc nsync
        ldx scratch             ; 56 cycles from the SYNC seen to here
sync_timing:
        inx                     ; 2
        beq sync_long           ; 2
        nop                     ; 2
        nop                     ; 2
        nop                     ; 2
        bvc sync_timing         ; 3   13-cycle rounds, as the loop's
sync_byte:
        lda disk_data
        clv
        sta (cap_pointer),y
sync_store:
        stx sync_time           ; patched: the SYNC's own entry
        ldx #0
        iny
sync_branch:
        bne cap                 ; patched: back to the loop of the page
        inc cap_page            ; no time to go on into the next page: the
        jmp done                ; capture ends where the page does
sync_long:
        jsr long_sync
        bcc sync_byte
        bcs done
done:   sty reply_end               ; where the capture stopped
        lda cap_page
        sta reply_end+1
        lda nsync
        sta reply_syncs
        lda #st_captured
        sta reply
        jsr sum_reply
        lda #>reply
        ldy #<reply
        jsr link_send
        jmp serve

; long_sync: a SYNC that lasted 256 rounds: X = 255, and the first byte
; after it waited for up to long_rounds x 256 x 7 cycles (C clear), else C
; set (the rest of the turn is SYNC).
long_sync:
        lda #140
        sta long_rounds
        ldx #0
@wait:  bvs @got
        dex
        bne @wait
        dec long_rounds
        bne @wait
        sec
        rts
@got:   ldx #$FF
        clc
        rts

; sum_reply: the check of the reply's bytes up to $07FE, into $07FF: each
; byte exclusive-or-ed into the check rotated left by one (so that the same
; bits wrong in bytes next to each other show, as a burst on a line makes
; them; a plain exclusive or would cancel them out).
sum_reply:
        lda #0
        ldy #<reply
@page6: cmp #$80                ; C = bit 7, rotated into bit 0
        rol
        eor data_page*256,y
        iny
        bne @page6
@page7: cmp #$80
        rol
        eor data_page*256+256,y
        iny
        cpy #$FF
        bne @page7
        sta reply_sum
        rts

; The request is kept at the end of the buffer: the capture reaches it
; only after the last use of it.
request_size    = 15
request         = $07FF - request_size

; The reply takes everything from the end of the code to $07FF.
reply:
reply_end       = reply + 1
reply_syncs     = reply + 3
sync_low        = reply + 4
sync_high       = sync_low + max_syncs
sync_time       = sync_high + max_syncs
data            = sync_time + max_syncs
reply_sum       = $07FF
short_reply     = $07FE
capture_bytes   = reply_sum - data

data_page       = >data
.assert data + anchor_bytes < $0800, error, "no room for a capture"
.assert data_page = $06 && >reply = $06, error, "the capture loops and the check take the reply to start in page 6"
.assert >(data + anchor_bytes) = data_page, error, "a capture starts in page 6"
.assert (cap7 - (sync_branch + 2)) >= -128, error, "the SYNCs' way back to page 7 is out of reach"
.assert >sync_time = >(sync_time + max_syncs - 1), error, "the SYNC times cross a page"
.export reply, short_reply, data, sync_low, sync_high, sync_time, capture_bytes

        program_start
        jmp serve
