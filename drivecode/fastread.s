; fastread: reads the sectors of a track from the head and sends each, as
; the GCR bytes of its header and data blocks, to the host over the link.
; ROM-free: no ROM routine, no interrupt (SEI for the whole run).
;
; Started with M-E at its first byte. Announces itself with state_ready,
; then serves requests of 6 bytes until the host sends another operation
; or goes away:
;   op_read, track, wanted sectors (3 bytes, bit s of byte s/8 for sector
;   s), sync budget: finds the first header after a SYNC that names the
;   track and a wanted sector (its first GCR byte not $55, the mark of a
;   data block; the host judges the rest), reads the 325 bytes after the
;   next SYNC and replies st_found (with the sector it took the header
;   for in bits 3-7), the 10 header and 325 data bytes and a check.
;   st_not_found when the budget of SYNCs ran out first, st_no_sync when a
;   turn went by without a SYNC.
; The check: the exclusive or of the GCR bytes and the status, last (made
; as the bytes come: a rotation as rawread's does would not fit in the
; byte-ready loop). A short reply (no GCR bytes) is the status and the
; status again.

.include "common.inc"
uses_zone_of    = 1

op_read         = $10
st_found        = $01
st_not_found    = $02
st_no_sync      = $03

request_size    = 6
request         = zp_program    ; 6 bytes
budget          = zp_program+6
reseeks         = zp_program+7
zone_try        = zp_program+8
found_sector    = zp_program+10
found_track     = zp_program+11

header_bytes    = 10
data_bytes      = 325

reply           = $0800 - 2 - header_bytes - data_bytes
reply_header    = reply + 1
reply_data      = reply_header + header_bytes
reply_sum       = $07FF
short_reply     = $07FE

.export reply, short_reply

.segment "CODE"

        jmp start               ; M-E enters here

.include "link.inc"
.include "disk.inc"
.include "program.inc"

        serve_requests request_size, op_read, read_sector

read_sector:
        jsr seek
        lda request+5
        sta budget
        lda #2
        sta reseeks
@next:  dec budget
        beq @not_found
        jsr wait_sync
        bcs @no_sync
        jsr read_header
        bcs @no_sync
        lda reply_header
        cmp #$55                ; the mark of a data block
        beq @next
        jsr decode_header
        bcs @next
        lda found_track
        cmp request+1
        beq @this_track
        lda reply_header        ; a whole header of another track: the head is elsewhere
        cmp #$52
        bne @next
        lda reseeks
        beq @next
        dec reseeks
        lda found_track
        asl
        sta half_track
        jsr seek
        jmp @next
@this_track:
        lda found_sector
        cmp #24
        bcs @next
        lsr
        lsr
        lsr
        tax
        lda found_sector
        and #7
        tay
        lda request+2,x
        and bit_of,y
        beq @next
        jsr wait_sync
        bcs @no_sync
        jsr read_data
        bcs @no_sync
        lda #>reply
        ldy #<reply
        jsr link_send
        jmp serve
@not_found:
        lda #st_not_found
        jmp short
@no_sync:
        lda #st_no_sync
        jmp short

; seek: to the requested track, then the track's zone.
seek:   lda request+1
        asl
        jsr step_to
        lda request+1
        jsr zone_of
        jmp set_zone

; read_header: the 10 bytes after a SYNC (C set when none came).
read_header:
        lda #0
        sta sum
        first_byte @late
        read_bytes reply_header, header_bytes
        clc
        rts
@late:  sec
        rts

; read_data: the 325 bytes after a SYNC, the check going on from the header's.
read_data:
        first_byte @late
        read_bytes reply_data, 256
        read_bytes reply_data+256, data_bytes-256
        lda found_sector        ; the status carries the sector the drive
        asl                     ; took the header for, which the host checks
        asl                     ; against the header it receives
        asl
        ora #st_found
        sta reply
        eor sum
        sta reply_sum
        clc
        rts
@late:  sec
        rts

; The nibble of the GCR code in A's bits 0-4 into target: as its high
; nibble (high = 1), or or-ed in as its low one; to @bad when the code is
; not GCR.
.macro gcr_nibble_into target, high
        and #$1F
        tax
        lda gcr_nibble,x
        bmi @bad
  .if high
        asl
        asl
        asl
        asl
  .else
        ora target
  .endif
        sta target
.endmacro

; decode_header: sector and track of the header in reply_header (GCR
; bytes 2-4 hold nibbles 4-7 of its first group); C set when one of the
; four codes is not GCR.
decode_header:
        lda reply_header+3
        asl                     ; C = bit 7 of byte 3
        lda reply_header+2
        rol
        gcr_nibble_into found_sector, 1 ; nibble 4
        lda reply_header+3
        lsr
        lsr
        gcr_nibble_into found_sector, 0 ; nibble 5
        lda reply_header+4
        lsr
        lsr
        lsr
        lsr
        lsr
        sta scratch
        lda reply_header+3
        and #$03
        asl
        asl
        asl
        ora scratch
        gcr_nibble_into found_track, 1 ; nibble 6
        lda reply_header+4
        gcr_nibble_into found_track, 0 ; nibble 7
        clc
        rts
@bad:   sec
        rts

gcr_nibble:
        .byte $FF,$FF,$FF,$FF,$FF,$FF,$FF,$FF
        .byte $FF,$08,$00,$01,$FF,$0C,$04,$05
        .byte $FF,$FF,$02,$03,$FF,$0F,$06,$07
        .byte $FF,$09,$0A,$0B,$FF,$0D,$0E,$FF
bit_of: .byte $01,$02,$04,$08,$10,$20,$40,$80


.assert * <= reply, error, "the code runs into the reply buffer"

        program_start
        lda half_track
        bne :+
        jsr find_track
:       jmp serve

; Used once, at the start: it may lie in the reply buffer too.
; find_track: the head's track from the first whole header read, in each
; zone in turn; without one, the head goes to track 1 against the stop.
find_track:
        lda #3
        sta zone_try
@zone:  lda zone_try
        jsr set_zone
        lda #12
        sta budget
@sync:  jsr wait_sync
        bcs @next_zone
        jsr read_header
        bcs @next_zone
        lda reply_header
        cmp #$52
        bne @more
        jsr decode_header
        bcs @more
        lda found_track
        beq @more
        cmp #43
        bcs @more
        asl
        sta half_track
        rts
@more:  dec budget
        bne @sync
@next_zone:
        dec zone_try
        bpl @zone
        lda #90
        sta half_track
        lda #2
        jmp step_to

